// Cleaning rules of the client entity, the plain service and note entities, and the
// DPS identifier.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/KovrIdDPS.h"
#include "foundation/KovrInterfaceData.h"

using namespace foundation;
using platform::Currency;

namespace {

// One row of the cleaning table: a text goes in through set and must come out of get as esperado.
// Holding both as functions lets a single loop cover fields with different accessors, and campo
// names the field when a case fails.
struct CasoTexto {
    const char* campo;
    std::function<void(ICliente&, const std::string&)> set;
    std::function<std::string(const ICliente&)> get;
    std::string entrada;
    std::string esperado;
};

// Repeats s n times, and gives an empty text when n is zero or less. It counts copies of s, not
// bytes: 61 copies of "ç" take 122 bytes in UTF-8.
std::string Repete(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

}  // namespace

TEST(ClienteEntidade, LimpaCadaTextoAoGravar) {
    auto cnpj = [](ICliente& c, const std::string& v) { c.SetCNPJ(v); };
    auto getCnpj = [](const ICliente& c) { return c.GetCNPJ(); };
    auto cpf = [](ICliente& c, const std::string& v) { c.SetCPF(v); };
    auto getCpf = [](const ICliente& c) { return c.GetCPF(); };
    // The limits show in the lengths. The IE has 22 digits and keeps 20, the 16-digit CNPJ keeps
    // 14, and the 1500 characters of the note keep 1024 with their case. The name is cut at 60
    // letters, not 60 bytes, or the accented case would lose half of them. A CPF or a phone
    // without digits becomes empty instead of keeping the stray characters.
    const CasoTexto casos[] = {
        {"CNPJ com máscara", cnpj, getCnpj, "12.345.678/0001-95", "12345678000195"},
        {"CNPJ alfanumérico minúsculo", cnpj, getCnpj, "12.abc.345/01de-35", "12ABC34501DE35"},
        {"CNPJ longo", cnpj, getCnpj, "1234567800019599", "12345678000195"},
        {"CPF com máscara", cpf, getCpf, "123.456.789-09", "12345678909"},
        {"CPF sem dígitos", cpf, getCpf, "abc", ""},
        {"IE", [](ICliente& c, const std::string& v) { c.SetIE(v); }, [](const ICliente& c) { return c.GetIE(); },
         "90.123.456-78 / 999999999999", "90123456789999999999"},
        {"Telefone", [](ICliente& c, const std::string& v) { c.SetTel1(v); },
         [](const ICliente& c) { return c.GetTel1(); }, "(41) 99999-8888", "41999998888"},
        {"Telefone sem dígitos", [](ICliente& c, const std::string& v) { c.SetTel2(v); },
         [](const ICliente& c) { return c.GetTel2(); }, "-", ""},
        {"UF de três letras", [](ICliente& c, const std::string& v) { c.SetUF(v); },
         [](const ICliente& c) { return c.GetUF(); }, "prx", "PR"},
        {"Razão acentuada", [](ICliente& c, const std::string& v) { c.SetRazao(v); },
         [](const ICliente& c) { return c.GetRazao(); }, "  joão   & cia\tltda ", "JOÃO E CIA LTDA"},
        {"Razão de 61 letras", [](ICliente& c, const std::string& v) { c.SetRazao(v); },
         [](const ICliente& c) { return c.GetRazao(); }, Repete("ç", 61), Repete("Ç", 60)},
        {"E-mail", [](ICliente& c, const std::string& v) { c.SetEmail(v); },
         [](const ICliente& c) { return c.GetEmail(); }, "  Fulano.DE@Exemplo.COM.br ", "fulano.de@exemplo.com.br"},
        {"Observação longa mantém caixa", [](ICliente& c, const std::string& v) { c.SetObs(v); },
         [](const ICliente& c) { return c.GetObs(); }, Repete("Ab", 750), Repete("Ab", 512)},
        {"Estado civil", [](ICliente& c, const std::string& v) { c.SetEstadoCivil(v); },
         [](const ICliente& c) { return c.GetEstadoCivil(); }, "casado", "CASADO"},
    };
    for (const auto& caso : casos) {
        // A new client per case, so that no value left by one setter can help the next case pass.
        auto cliente = CriaCliente();
        caso.set(*cliente, caso.entrada);
        EXPECT_EQ(caso.get(*cliente), caso.esperado) << caso.campo;
    }
}

TEST(ClienteEntidade, LimiteAbaixoDeDezBilhoes) {
    auto cliente = CriaCliente();
    // A Currency holds four decimal places in an integer, so this raw value is the largest amount
    // below ten billion.
    cliente->SetLimite(Currency::FromRaw(99999999999999LL));  // 9.999.999.999,9999
    EXPECT_EQ(cliente->GetLimite(), Currency::FromRaw(99999999999999LL));
    // Too large a value is lowered to the maximum, not refused and not ignored. The cap works on
    // the upper side: the -5 below is kept.
    cliente->SetLimite(Currency::FromInt(10000000000LL));
    EXPECT_EQ(cliente->GetLimite(), Currency::FromRaw(99999999999999LL));
    cliente->SetLimite(Currency::FromInt(-5));
    EXPECT_EQ(cliente->GetLimite(), Currency::FromInt(-5));
}

TEST(ClienteEntidade, NovoEAtivoNaVersaoZero) {
    auto cliente = CriaCliente();
    EXPECT_TRUE(cliente->GetAtivo());
    EXPECT_EQ(cliente->GetVersao(), 0);
    EXPECT_EQ(cliente->GetID(), 0);
    // Two calls give two separate objects, so changing one client cannot alter another.
    EXPECT_NE(CriaCliente(), cliente);
}

TEST(ClienteEntidade, NomeEDocumento) {
    struct Caso {
        const char* razao;
        const char* fantasia;
        const char* cnpj;
        const char* cpf;
        const char* documento;
        const char* nomeDocumento;
    };
    // The trade name stands in when the name is empty. 11222333000182 has a wrong check digit, so
    // the CPF is used instead, and with no CPF the document is empty. The CPF "1234" is not valid
    // either but, being the last choice, is returned as typed, with no label or mask.
    const Caso casos[] = {
        {"", "Loja da Esquina", "", "", "", "LOJA DA ESQUINA"},
        {"Acme", "", "11.222.333/0001-81", "", "11222333000181", "ACME - CNPJ: 11.222.333/0001-81"},
        {"Acme", "", "11222333000182", "529.982.247-25", "52998224725", "ACME - CPF: 529.982.247-25"},
        {"Acme", "", "11222333000182", "", "", "ACME"},
        {"Acme", "", "", "1234", "1234", "ACME - 1234"},
    };
    for (const auto& c : casos) {
        auto cliente = CriaCliente();
        cliente->SetRazao(c.razao);
        cliente->SetFantasia(c.fantasia);
        cliente->SetCNPJ(c.cnpj);
        cliente->SetCPF(c.cpf);
        EXPECT_EQ(cliente->GetDocumento(), c.documento) << c.nomeDocumento;
        EXPECT_EQ(cliente->GetNomeDocumento(), c.nomeDocumento);
    }
}

// Unlike the client, these entities store what they are given: the dots of the code and the blanks
// and lower case of the name survive. Any cleaning has to happen before the setter. A new service
// also starts inactive, while a new client starts active.
TEST(ServicoENotaEntidades, GuardamSemLimpar) {
    auto servico = CriaServico();
    EXPECT_FALSE(servico->GetAtivo());
    servico->SetCTribNac("07.13.01");
    EXPECT_EQ(servico->GetCTribNac(), "07.13.01");
    // Raw 25000 with four decimal places is a rate of 2.5.
    servico->SetAliquota(Currency::FromRaw(25000));
    EXPECT_EQ(servico->GetAliquota(), Currency::FromRaw(25000));

    auto nota = CriaNFSe();
    EXPECT_EQ(nota->GetSituacao(), 0);
    EXPECT_EQ(nota->GetNumeroDPS(), 0);
    EXPECT_EQ(nota->GetChave(), "");
    nota->SetTomadorNome("  minúsculas  ");
    EXPECT_EQ(nota->GetTomadorNome(), "  minúsculas  ");
}

TEST(IdDPS, MontaOIdentificadorDe45Caracteres) {
    struct Caso {
        int municipio;
        const char* cnpj;
        const char* cpf;
        int serie;
        long long numero;
        const char* esperado;
    };
    // The 45 characters are "DPS", 7 digits of municipality, 1 for the document type, 14 of
    // document, 5 of series and 15 of number. In the first case 2314003 is followed by 1 for a
    // CPF, 00006672992383, 00001 and 000000000000046. A CNPJ gives type 2 and fills the 14 places
    // by itself. With neither document the type is 1 and the rest zeros, so the length holds but
    // the result identifies nobody.
    const Caso casos[] = {
        // The identifiers of two DPS issued by other systems.
        {2314003, "", "066.729.923-83", 1, 46, "DPS231400310000667299238300001000000000000046"},
        {3304557, "11.905.971/0001-05", "", 333, 6, "DPS330455721190597100010500333000000000000006"},
        // The CNPJ wins over the CPF; letters of an alphanumeric CNPJ are upper-cased.
        {4106902, "12abc34501de35", "52998224725", 1, 41, "DPS4106902212ABC34501DE3500001000000000000041"},
        {4106902, "", "", 0, 0, "DPS410690210000000000000000000000000000000000"},
    };
    for (const auto& c : casos) {
        std::string id = MontaIdDPS(c.municipio, c.cnpj, c.cpf, c.serie, c.numero);
        EXPECT_EQ(id, c.esperado);
        // The length is checked apart from the text, so a slip in an expected value of the table
        // is caught too.
        EXPECT_EQ(id.size(), 45u);
    }
}
