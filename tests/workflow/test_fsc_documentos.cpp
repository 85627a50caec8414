// The document checks of the lookup service (CNPJ, alphanumeric CNPJ, CPF, and the state
// registration of each of the 27 states by its public rule) and the reading of the
// company's A1 certificate from the test PKI.
#include "apoio_workflow.h"
#include "foundation/KovrConfigIni.h"
#include "platform/Text.h"
#include "tests/dfe/token_teste.h"

namespace {

using namespace apoio_workflow;

class Documentos : public Ambiente {
  protected:
    workflow::TFscTools f_;
};

TEST_F(Documentos, ValidaCNPJECPFComMascaraELetras) {
    struct Caso {
        const char* documento;
        bool vazioPermitido, valido;
    } casos[] = {
        {"11.905.971/0001-05", false, true},
        {"11905971000105", false, true},
        {"11905971000106", false, false},
        {"12.ABC.345/01DE-35", false, true},
        {"12abc34501de35", false, true},
        {"12ABC34501DE36", false, false},
        {"529.982.247-25", false, true},
        {"52998224725", false, true},
        {"52998224724", false, false},
        {"111.111.111-11", false, false},
        {"", true, true},
        {"", false, false},
        {" ./- ", true, true},
        {"1234567", false, false},
    };
    for (const auto& c : casos) EXPECT_EQ(f_.ValidaDocumento(c.documento, c.vazioPermitido), c.valido) << c.documento;
}

// One registration that passes and one that fails (a wrong check digit, a wrong length or
// a prefix the state does not use) for every state; "ISENTO" passes everywhere.
TEST_F(Documentos, ValidaAInscricaoEstadualDasVinteESeteUFs) {
    struct Caso {
        const char* uf;
        const char* valida;
        const char* invalida;
    } casos[] = {
        {"AC", "01.004.823/001-12", "01.004.823/001-13"},
        {"AL", "240000048", "240000049"},
        {"AP", "030123459", "030123458"},
        {"AM", "04.145.871-0", "04.145.871-1"},
        {"BA", "123456-63", "123456-64"},
        {"CE", "06000001-5", "06000001-6"},
        {"DF", "07300001001-09", "07300001001-08"},
        {"ES", "999999990", "999999991"},
        {"GO", "10.987.654-7", "10.987.654-8"},
        {"MA", "120000385", "120000384"},
        {"MT", "0013000001-9", "0013000001-8"},
        {"MS", "283115947", "283115948"},
        {"MG", "062.307.904/0081", "062.307.904/0082"},
        {"PA", "15-999999-5", "15-999999-4"},
        {"PB", "06000001-5", "06000001-4"},
        {"PR", "123.45678-50", "123.45678-51"},
        {"PE", "0321418-40", "0321418-41"},
        {"PI", "012345679", "012345678"},
        {"RJ", "99.999.99-3", "99.999.99-4"},
        {"RN", "20.040.040-1", "20.040.040-2"},
        {"RS", "224/3658792", "224/3658793"},
        {"RO", "0000000062521-3", "0000000062521-4"},
        {"RR", "24006628-1", "24006628-2"},
        {"SC", "251.040.852", "251.040.853"},
        {"SP", "110.042.490.114", "110.042.490.115"},
        {"SE", "27123456-3", "27123456-4"},
        {"TO", "29010227836", "29010227837"},
    };
    for (const auto& c : casos) {
        EXPECT_TRUE(f_.ValidaIE(c.uf, c.valida)) << c.uf << " " << c.valida;
        EXPECT_FALSE(f_.ValidaIE(c.uf, c.invalida)) << c.uf << " " << c.invalida;
        EXPECT_TRUE(f_.ValidaIE(c.uf, "ISENTO")) << c.uf;
        EXPECT_TRUE(f_.ValidaIE(std::string(" ") + c.uf + " ", "isento")) << c.uf;
        EXPECT_FALSE(f_.ValidaIE(c.uf, "")) << c.uf;
    }
    // The second forms some states keep: Bahia with 9 digits, Pernambuco's former 14,
    // Rio Grande do Norte's 10, Rondônia's former 9, São Paulo's rural producer, Tocantins' 9.
    struct Outro {
        const char* uf;
        const char* ie;
        bool valida;
    } outros[] = {
        {"BA", "1000003-06", true},         {"BA", "612345-57", true},           {"BA", "1000003-07", false},
        {"PE", "18.1.001.0000004-9", true}, {"PE", "18.1.001.0000004-8", false}, {"RN", "20.0.040.040-0", true},
        {"RN", "20.0.040.040-1", false},    {"SP", "P-01100424.3/002", true},    {"SP", "P-01100424.4/002", false},
        {"TO", "290227836", true},          {"TO", "29050227836", false},        {"AC", "02.004.823/001-12", false},
        {"MG", "0623079040081", true},      {"SP", "11004249011", false},        {"XX", "123456789", false},
        {"RJ", "9999999A", false},
    };
    for (const auto& o : outros) EXPECT_EQ(f_.ValidaIE(o.uf, o.ie), o.valida) << o.uf << " " << o.ie;
    // Alagoas: "24", six digits and a mod-11 check digit, whatever the third digit (it once
    // named the kind of company: 0, 3, 5, 7, 8; registrations of other digits are issued).
    const Outro alagoas[] = {
        {"AL", "24.100.001-7", true}, {"AL", "242043216", true},     {"AL", "244123454", true},
        {"AL", "246007770", true},    {"AL", "249876540", true},     {"AL", "240123450", true},
        {"AL", "243000120", true},    {"AL", "245000003", true},     {"AL", "247654329", true},
        {"AL", "248765434", true},    {"AL", "241000018", false},    {"AL", "242043217", false},
        {"AL", "249876541", false},   {"AL", "251000010", false},    {"AL", "24100001", false},
        {"AL", "2410000170", false},  {"AL", "14.100.001-5", false},
    };
    for (const auto& o : alagoas) EXPECT_EQ(f_.ValidaIE(o.uf, o.ie), o.valida) << o.uf << " " << o.ie;
}

TEST_F(Documentos, LeOCertificadoA1EDizQuandoNaoConsegue) {
    foundation::TDadosCert d;
    ASSERT_TRUE(f_.LerCertificado(0, kPki + "/empresa.pfx", "senha123", "", d));
    EXPECT_EQ(d.CNPJ, "11222333000181");  // the company of the test certificate
    EXPECT_EQ(d.RazaoSocial, "EMPRESA TESTE LTDA");
    EXPECT_FALSE(d.NumeroSerie.empty());
    EXPECT_EQ(d.Certificadora, "Kovrinex Teste AC");  // the issuer's CN up to "RFB"
    int a = 0, m = 0, dia = 0;
    platform::DecodeDate(d.Vencimento, a, m, dia);
    EXPECT_EQ(a, 2049);
    EXPECT_EQ(m, 5);
    EXPECT_EQ(dia, 10);
    EXPECT_TRUE(dialogos_->Mensagens.empty());

    // The older (legacy-cipher) file of the same certificate reads the same.
    foundation::TDadosCert legado;
    ASSERT_TRUE(f_.LerCertificado(0, kPki + "/empresa-legacy.pfx", "senha123", "", legado));
    EXPECT_EQ(legado.NumeroSerie, d.NumeroSerie);

    struct Falha {
        const char* nome;
        int tipo;
        std::string arquivo, senha, serie;
        bool aviso;
    } falhas[] = {
        {"senha errada", 0, kPki + "/empresa.pfx", "errada", "", false},
        {"arquivo ausente", 0, kPki + "/nao-existe.pfx", "senha123", "", false},
        {"nao e pkcs12", 0, kPki + "/nao-pkcs12.pfx", "senha123", "", false},
        {"senha em branco", 0, kPki + "/empresa.pfx", "   ", "", true},
        {"loja sem serie", 1, "", "senha123", " ", false},
        {"loja sem suporte", 1, "", "senha123", "0A1B2C", false},
    };
    for (const auto& f : falhas) {
        dialogos_->Limpa();
        foundation::TDadosCert x = d;
        EXPECT_FALSE(f_.LerCertificado(f.tipo, f.arquivo, f.senha, f.serie, x)) << f.nome;
        if (f.aviso) {
            ASSERT_EQ(dialogos_->Mensagens.size(), 1u) << f.nome;
            EXPECT_EQ(dialogos_->Mensagens[0].Legenda, "Aviso:");
            EXPECT_EQ(dialogos_->Mensagens[0].Titulo, "TFscTools - LerCertificado: Linha: 390");
            EXPECT_EQ(dialogos_->Mensagens[0].Texto, "Senha do certificado não informada!");
        } else {
            EXPECT_TRUE(dialogos_->Mensagens.empty()) << f.nome;
            EXPECT_EQ(x.CNPJ, "") << f.nome;  // nothing of an earlier read stays
            EXPECT_EQ(x.Vencimento, 0) << f.nome;
        }
    }
}

class Combo : public foundation::IKovrCombo {
  public:
    std::vector<std::string> itens = {"antigo"};
    int indice = 0;
    int Count() const override { return static_cast<int>(itens.size()); }
    std::string Texto(int i) const override { return itens.at(static_cast<std::size_t>(i)); }
    std::optional<int> Codigo(int) const override { return std::nullopt; }
    int ItemIndex() const override { return indice; }
    void SetItemIndex(int i) override { indice = i; }
    void Limpa() override { itens.clear(), indice = -1; }
    void Adiciona(const std::string& t, std::optional<int>) override { itens.push_back(t); }
};

// The store's list (tokens through the system's PKCS#11 modules) starts with an empty item
// and names each certificate by holder and serial; a store that cannot be read says so.
TEST_F(Documentos, AListaDeCertificadosDaLojaComecaVazia) {
    Combo c;
    f_.ListaCertificadosWindows(c);
    if (!dialogos_->Mensagens.empty()) {
        EXPECT_EQ(dialogos_->Mensagens[0].Legenda, "Erro:");
        EXPECT_EQ(dialogos_->Mensagens[0].Titulo, "Certificados do Windows");
        EXPECT_EQ(dialogos_->Mensagens[0].Texto.rfind("Não foi possível listar os certificados instalados.\r\n", 0),
                  0u);
        return;
    }
    ASSERT_GE(c.Count(), 1);
    EXPECT_EQ(c.Texto(0), "");
    for (int i = 1; i < c.Count(); ++i) EXPECT_NE(c.Texto(i).find(" | "), std::string::npos) << c.Texto(i);
    EXPECT_GE(c.ItemIndex(), 0);
    EXPECT_LT(c.ItemIndex(), c.Count());
}

// Whether the process has the library at `caminho` mapped (read by the system, not by us).
bool BibliotecaCarregada(const std::string& caminho) {
    return Ler("/proc/self/maps").find(caminho) != std::string::npos;
}

// The token drivers come from Config.ini ("NF Modulos PKCS11" of [DADOS]): a module named
// there, which p11-kit does not register (a copy of SoftHSM2's under another name), is the
// one loaded to read the company's token certificate and to list the store; a module that
// does not exist leaves the token unreachable; without the key p11-kit's proxy finds it. The
// store's list selects the saved serial also in the form older versions saved (without the
// leading "00" of a serial whose first byte has the high bit set).
TEST_F(Documentos, ModulosPKCS11DoConfigIni) {
    dfe_test::TokenTeste token(kPki);
    token.Importar("empresa");
    token.ImportarCertificadoDe(token.CertificadoComSerie("A1B2C3D4"), "01", "serie-alta");
    std::string serie = Rodar("openssl", {"x509", "-in", kPki + "/empresa.pem", "-noout", "-serial"}).saida;
    serie = platform::Trim(serie.substr(serie.find('=') + 1));

    // A copy per case: a module once loaded may stay mapped after it is unloaded.
    auto copia = [&](int i) {
        return (pasta_ / "drivers" / ("libtoken-da-loja-" + std::to_string(i) + ".so")).string();
    };
    fs::create_directories(pasta_ / "drivers");
    struct Caso {
        const char* nome;
        std::string chave;  // "-" leaves the key out
        bool le;
        bool copiaCarregada;
    };
    const Caso casos[] = {
        {"modulo do Config.ini", " " + copia(0) + " ", true, true},
        {"modulo que nao existe", "/nao/existe/libtoken.so", false, false},
        {"lista com um que nao existe", copia(2) + "; /nao/existe/outro.so", false, true},
        {"sem a chave", "-", true, false},
    };
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        const Caso& c = casos[i];
        SCOPED_TRACE(c.nome);
        const std::string minha = copia(static_cast<int>(i));
        fs::copy_file(dfe_test::kModuloSoftHSM, minha);
        {
            foundation::TKovrIniFile ini(foundation::ArquivoConfigIni);
            if (c.chave == "-")
                ini.DeleteKey(foundation::SecaoDados, foundation::ChaveIni::NFModulosPKCS11);
            else
                ini.WriteString(foundation::SecaoDados, foundation::ChaveIni::NFModulosPKCS11, c.chave);
            ini.GravarArquivo();
        }
        // A key absent from the file and from its copy was never there: a file that lost a key
        // its copy still has would be taken as damaged and restored from the copy.
        if (c.chave == "-")
            fs::copy_file(foundation::ArquivoConfigIni, std::string(foundation::ArquivoConfigIni) + ".bak",
                          fs::copy_options::overwrite_existing);
        foundation::Config = std::make_shared<foundation::TConfig>();
        foundation::Config->CarregaConfig();
        foundation::Config->SetNFSerialWindows("A1B2C3D4");
        EXPECT_FALSE(BibliotecaCarregada(minha));
        dialogos_->Limpa();

        foundation::TDadosCert d;
        EXPECT_EQ(f_.LerCertificado(1, "", dfe_test::kPINToken, serie, d), c.le);
        EXPECT_EQ(d.CNPJ, c.le ? "11222333000181" : "");
        EXPECT_EQ(d.NumeroSerie, c.le ? serie : "");
        EXPECT_EQ(BibliotecaCarregada(minha), c.copiaCarregada);

        Combo combo;
        f_.ListaCertificadosWindows(combo);
        if (c.le) {
            EXPECT_TRUE(dialogos_->Mensagens.empty());
            EXPECT_GE(combo.ItemIndex(), 1);
            if (combo.ItemIndex() >= 1) {
                EXPECT_NE(combo.Texto(combo.ItemIndex()).find(" | 00A1B2C3D4"), std::string::npos)
                    << combo.Texto(combo.ItemIndex());
            }
            EXPECT_NE(std::find(combo.itens.begin(), combo.itens.end(), "EMPRESA TESTE LTDA | " + serie),
                      combo.itens.end());
        } else {
            EXPECT_EQ(dialogos_->Mensagens.size(), 1u);
            for (const auto& m : dialogos_->Mensagens) {
                EXPECT_EQ(m.Titulo, "Certificados do Windows");
                EXPECT_NE(m.Texto.find("/nao/existe/"), std::string::npos) << m.Texto;
            }
        }
        dfe::EncerrarTokensPKCS11();
    }
}

TEST_F(Documentos, UmDadosEmpresaNovoNaoMudaNadaNaTela) {
    const auto d = f_.NovoDadosEmpresa();
    EXPECT_EQ(d.Razao, "");
    EXPECT_EQ(d.CEP, 0);
    EXPECT_EQ(d.Abertura, 0);
    EXPECT_EQ(d.Regime, -1);
}

}  // namespace
