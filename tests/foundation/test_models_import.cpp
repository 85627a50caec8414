// The XML import against a real database, over every national NFS-e of the shared
// samples, with the values checked against an independent XPath reading of the same files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>

#include "foundation/KovrInterfaceModel.h"
#include "foundation/model_nfse_import.h"
#include "nfse_model/FscXmlDocument.h"
#include "platform/Codec.h"
#include "platform/Text.h"
#include "platform/Validador.h"
#include "test_models_apoio.h"
#include "tests/amostras/amostras_nacionais.h"

#include <gtest/gtest-spi.h>

using namespace foundation;
using platform::Currency;

namespace {

namespace fs = std::filesystem;

// A registered cancellation the tools here cannot confirm as the service's (only the national
// tools check its signature).
const std::string kSemConferencia =
    "O cancelamento não foi importado: o evento não pôde ser conferido. A nota continua como está; use o "
    "Consultar nela para buscar o cancelamento na Sefin.";

std::string Le(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Grava(const fs::path& p, const std::string& texto) {
    std::ofstream out(p, std::ios::binary);
    out << texto;
}

// What the independent XPath reading (not our text search) finds in a national NFS-e.
struct Esperado {
    bool nfse = false;
    bool temChave = false;  // an Id of "NFS" and the 50 letters and digits of an access key
    std::string chave, numero, cnpj, cpf, xNomeToma;
    std::string vServ, xDescServ;
    std::string aliquota;  // the DPS's own rate, else the one the NFS-e applied
};

Esperado DoDocumento(const kovr_amostras::Documento& d) {
    Esperado e;
    if (d.tipo != kovr_amostras::Tipo::nfse) return e;
    e.nfse = true;
    e.chave = d.Campo("chave");
    const std::string id = d.Campo("nfse.Id");
    e.temChave = id.size() == 53 && id.rfind("NFS", 0) == 0 &&
                 std::all_of(id.begin() + 3, id.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    e.numero = d.Campo("nNFSe");
    (d.Campo("prest.doc").size() == 11 ? e.cpf : e.cnpj) = d.Campo("prest.doc");
    e.xNomeToma = d.Campo("toma.xNome");
    e.vServ = d.Campo("vServ");
    e.xDescServ = d.Campo("xDescServ");
    e.aliquota = d.Campo("pAliq");
    if (e.aliquota.empty()) e.aliquota = d.Campo("pAliqAplic");
    return e;
}

// The CNPJ of "another company": valid, and carried by no file of the folders given
// (as digits or punctuated), so that no sample, real or added, can be its own provider.
// Made from the base 98.765.432 and branch 9998 (a branch number far past what companies
// reach), the base going up until no file names it.
std::string CNPJDeOutraEmpresa(const std::vector<fs::path>& pastas) {
    std::vector<std::string> textos;
    for (const auto& pasta : pastas)
        for (const auto& a : kovr_amostras::Arquivos(pasta)) textos.push_back(Le(a));
    for (long base = 98765432; base < 99999999; ++base) {
        std::string cnpj = std::to_string(base) + "9998";
        for (int n : {12, 13}) {
            int soma = 0;
            for (int i = 0; i < n; ++i) soma += (cnpj[static_cast<std::size_t>(i)] - '0') * ((n - 1 - i) % 8 + 2);
            const int resto = soma % 11;
            cnpj += static_cast<char>('0' + (resto < 2 ? 0 : 11 - resto));
        }
        const std::string pontuado = FormataDocumento(cnpj);
        bool citado = false;
        for (const auto& t : textos)
            citado = citado || t.find(cnpj) != std::string::npos || t.find(pontuado) != std::string::npos;
        if (!citado) return cnpj;
    }
    ADD_FAILURE() << "nenhum CNPJ livre";
    return {};
}

// The shared samples themselves (for tests that need one of them by its content).
std::vector<fs::path> Amostras() {
    return kovr_amostras::Arquivos(fs::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional");
}

class Importacao : public apoio::BancoTeste {
  protected:
    TRetornoImportNFSe Importa(const fs::path& arquivo) {
        TRetornoImportNFSe r;
        bool ok = CriaNFSeImportModel()->ImportarArquivo(arquivo.string(), r);
        EXPECT_EQ(ok, r.Sucesso);
        return r;
    }
    void Empresa(const std::string& cnpj, const std::string& cpf) {
        Config->SetCNPJ(cnpj);
        Config->SetCPF(cpf);
    }
    static std::string Notas() { return Valor("SELECT COUNT(*) FROM NFSE"); }
    void ImportarPasta(const fs::path& pasta, std::vector<std::string>& importadas);
    static std::string Linhas() { return Valor("SELECT COUNT(*) FROM NFSE_ITENS"); }
};

// The document with a service value and a discount whose net value leaves the money range:
// a line that cannot be stored.
std::string LiquidoForaDoDinheiro(const std::string& texto, const std::string& vServ) {
    const std::string estouro =
        platform::ReplaceAll(texto, "<vServ>" + vServ + "</vServ>", "<vServ>900000000000000.00</vServ>");
    return platform::ReplaceAll(estouro, "</vServPrest>",
                                "</vServPrest><vDescCondIncond><vDescIncond>-900000000000000.00</vDescIncond>"
                                "</vDescCondIncond>");
}

}  // namespace

TEST(LeituraDeTexto, ElementosPorNome) {
    struct Caso {
        const char* texto;
        const char* nome;
        const char* valor;
    };
    const Caso casos[] = {
        {"<a><Numero>1</Numero></a>", "Numero", "1"},
        {"<NumeroLote>9</NumeroLote><Numero>2</Numero>", "Numero", "2"},  // a longer name is not the element
        {"<x:Numero>3</x:Numero>", "Numero", ""},                         // no namespace handling
        {"<Numero a=\"1\"\n>4</Numero>", "Numero", "4"},
        {"<Numero/><Numero>5</Numero>", "Numero", ""},  // the first one is empty
        {"<Numero>6</numero>", "Numero", ""},           // case matters
        {"<Numero>7", "Numero", ""},
        {"<Numero", "Numero", ""},
        {"<s><Numero>8</Numero></s>", "s", "<Numero>8</Numero>"},
    };
    for (const auto& c : casos) EXPECT_EQ(LeTag(c.texto, c.nome), c.valor) << c.texto;

    std::string lista = "<i>a</i><i/><i>c</i><i";
    std::size_t pos = 1;
    std::string v;
    std::vector<std::string> vistos;
    while (TagEntre(lista, "i", pos, v)) vistos.push_back(v);
    EXPECT_EQ(vistos, (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(pos, 0u);
}

TEST(LeituraDeTexto, TextoValoresEDatas) {
    EXPECT_EQ(LeTagTexto("<x> A &amp;lt; B &lt; C &quot;&apos;&gt; </x>", "x"), "A &lt; B < C \"'>");
    struct CasoValor {
        const char* texto;
        Currency valor;
    };
    for (const auto& c :
         {CasoValor{"<v>1850.00</v>", Currency::FromInt(1850)}, CasoValor{"<v>0.5</v>", Currency::FromRaw(5000)},
          CasoValor{"<v>-3</v>", Currency::FromInt(-3)}, CasoValor{"<v>1,5</v>", Currency()},
          CasoValor{"<v>1.234.5</v>", Currency()}, CasoValor{"<v></v>", Currency()},
          CasoValor{"<v>abc</v>", Currency()}})
        EXPECT_EQ(LeTagValor(c.texto, "v"), c.valor) << c.texto;
    struct CasoData {
        const char* texto;
        double valor;
    };
    const CasoData datas[] = {
        {"2025-12-15T11:11:09-03:00", platform::EncodeDateTime(2025, 12, 15, 11, 11, 9)},  // offset not applied
        {"2025-12-15", platform::EncodeDate(2025, 12, 15)},
        {"2025-12-15T25:00:00", platform::EncodeDate(2025, 12, 15)},
        {"2025-02-30T10:00:00", 0},
        {"", 0},
    };
    for (const auto& c : datas) EXPECT_NEAR(LeDataHora(c.texto), c.valor, 1e-6) << c.texto;
}

// Every file of a folder imported as a user would: each NFS-e stored once with the values
// of the independent reading (refused for another company and a second time), every
// other document refused with its reason and nothing stored, a file meant to be bad
// refused as not well-formed. Any other unreadable file, and any file the import gets
// wrong, is a failure with its name; the next files are checked all the same.
void Importacao::ImportarPasta(const fs::path& pasta, std::vector<std::string>& importadas) {
    const std::string outraEmpresa = CNPJDeOutraEmpresa({pasta});
    ASSERT_TRUE(platform::ValidarCNPJ(outraEmpresa)) << outraEmpresa;
    for (const auto& arquivo : kovr_amostras::Arquivos(pasta)) {
        const kovr_amostras::Documento d = kovr_amostras::Ler(arquivo);
        const std::string& texto = d.texto;
        SCOPED_TRACE(d.nome);
        // An import that raises is that file's failure, not the end of the folder.
        auto importa = [&](TRetornoImportNFSe& r) {
            try {
                r = Importa(arquivo);
                return true;
            } catch (const std::exception& ex) {
                ADD_FAILURE() << d.nome << ": a importação levantou: " << ex.what();
                return false;
            }
        };
        if (d.tipo == kovr_amostras::Tipo::ruim && !d.marcadoRuim) {
            ADD_FAILURE() << d.nome << ": " << d.motivo;
            continue;
        }
        const std::string antes = Notas(), linhasAntes = Linhas();
        if (d.tipo == kovr_amostras::Tipo::ruim) {
            // A broken file: a clear error, nothing stored.
            TRetornoImportNFSe r;
            if (!importa(r)) continue;
            EXPECT_FALSE(r.Sucesso);
            if (texto.find("<infNFSe") != std::string::npos) {
                EXPECT_NE(r.Mensagem.find("não é um XML bem formado"), std::string::npos) << r.Mensagem;
            } else {
                EXPECT_EQ(r.Mensagem, "O arquivo não é uma NFS-e.");
            }
            EXPECT_EQ(Notas(), antes);
            EXPECT_EQ(Linhas(), linhasAntes);
            continue;
        }
        if (d.tipo != kovr_amostras::Tipo::nfse) {
            // An event as its author, so that the refusal is about the event itself.
            const std::string autor = d.Campo("autor.doc");
            if (d.tipo == kovr_amostras::Tipo::evento)
                Empresa(autor.size() == 14 ? autor : "", autor.size() == 11 ? autor : "");
            TRetornoImportNFSe r;
            if (!importa(r)) continue;
            const std::string chave = d.Campo("chNFSe");
            const bool chaveValida = chave.size() == 50 && std::all_of(chave.begin(), chave.end(), [](char c) {
                                         return std::isalnum(static_cast<unsigned char>(c));
                                     });
            const std::int32_t nota = chaveValida ? CriaNFSeModel()->idPorChave(chave) : 0;
            // Only a registered cancellation (the event the national system returns, not the
            // request) of a note stored here, by its own author, and signed by the service, is
            // stored; any other file is refused for its own reason. Here no tool can confirm
            // the service's signature, so even that one is refused, and the note stays as it is.
            const bool cancelamento = d.tipo == kovr_amostras::Tipo::evento && d.Campo("tpEvento") == "e101101";
            const bool registrado = d.raiz == "evento";
            const bool outroAutor = autor.size() != 11 && autor.size() != 14;
            EXPECT_FALSE(r.Sucesso) << r.Mensagem;
            EXPECT_EQ(r.OutraEmpresa, cancelamento && registrado && outroAutor) << r.Mensagem;
            if (!cancelamento)  // a DPS, or an event of another kind
                EXPECT_EQ(r.Mensagem, "O arquivo não é uma NFS-e.");
            else if (!registrado)
                EXPECT_EQ(r.Mensagem.rfind("O arquivo é um pedido de cancelamento", 0), 0u) << r.Mensagem;
            else if (outroAutor)
                EXPECT_EQ(r.Mensagem, "O cancelamento foi registrado por " + FormataDocumento(autor) +
                                          ", e não por esta empresa.");
            else if (!chaveValida)
                EXPECT_EQ(r.Mensagem, "A chave da NFS-e deste cancelamento não é válida.");
            else if (nota == 0)
                EXPECT_EQ(r.Mensagem, "A nota deste cancelamento não está cadastrada. Importe a nota junto.");
            else
                EXPECT_EQ(r.Mensagem, kSemConferencia);
            if (nota > 0) {
                EXPECT_NE(CriaNFSeModel()->find(nota)->GetSituacao(), 4);
            }
            EXPECT_EQ(Notas(), antes);
            continue;
        }
        const Esperado e = DoDocumento(d);
        std::string doc = e.cnpj.empty() ? e.cpf : e.cnpj;

        // As another company: refused, nothing written.
        Empresa(outraEmpresa, "");
        TRetornoImportNFSe r;
        if (!importa(r)) continue;
        EXPECT_FALSE(r.Sucesso) << d.nome;
        EXPECT_TRUE(r.OutraEmpresa) << d.nome;
        EXPECT_EQ(r.Mensagem, "O prestador desta nota é " + FormataDocumento(doc) + ", e não esta empresa.");
        EXPECT_EQ(Notas(), antes) << d.nome;

        // As the provider of the file.
        Empresa(e.cnpj, e.cnpj.empty() ? e.cpf : "");
        if (!e.temChave) {
            // Without an access key the note has no name here: refused, nothing written.
            if (!importa(r)) continue;
            EXPECT_FALSE(r.Sucesso);
            EXPECT_FALSE(r.OutraEmpresa);
            EXPECT_EQ(r.Mensagem, "O arquivo não tem a chave da NFS-e.");
            EXPECT_EQ(Notas(), antes);
            EXPECT_EQ(Linhas(), linhasAntes);
            continue;
        }
        const bool jaGravada = CriaNFSeModel()->idPorChave(e.chave) > 0;
        if (!importa(r)) continue;
        if (jaGravada) {
            // The same note in another form (indented, another prefix): already stored.
            EXPECT_FALSE(r.Sucesso);
            EXPECT_EQ(r.Mensagem, "Esta nota já está cadastrada.");
            EXPECT_EQ(Notas(), antes);
            importadas.push_back(d.nome);
            continue;
        }
        EXPECT_TRUE(r.Sucesso) << d.nome << ": " << r.Mensagem;
        if (!r.Sucesso) continue;
        EXPECT_FALSE(r.OutraEmpresa);
        // Without the national tools nothing is confirmed: a warning, and the note keeps the mark.
        EXPECT_TRUE(r.Aviso);
        EXPECT_EQ(r.Mensagem,
                  "nota nº " + e.numero + " importada. Assinatura da Sefin NÃO conferida: a assinatura não pôde ser "
                                          "conferida. A nota fica marcada como não conferida até o Consultar trazer a "
                                          "NFS-e da Sefin.");
        std::int32_t id = CriaNFSeModel()->idPorChave(e.chave);
        EXPECT_GT(id, 0) << d.nome << ": gravada sem a chave " << e.chave;
        if (id <= 0) continue;
        auto n = CriaNFSeModel()->find(id);
        EXPECT_EQ(n->GetChave(), e.chave);
        EXPECT_EQ(n->GetNumeroNFSe(), e.numero);
        EXPECT_EQ(n->GetSituacao(), 2);
        EXPECT_EQ(n->GetIdCliente(), 0);
        EXPECT_EQ(n->GetTomadorNome(), e.xNomeToma);
        EXPECT_EQ(n->GetValorServico(), Currency::Parse(e.vServ));
        EXPECT_EQ(n->GetAliquota(), e.aliquota.empty() ? Currency() : Currency::Parse(e.aliquota));
        EXPECT_EQ(CriaNFSeModel()->xmlNota(id), texto);
        TKovrTabela itens;
        CriaNFSeItemModel()->get(itens, id);
        EXPECT_EQ(itens.RecordCount(), 1u) << d.nome;
        if (itens.RecordCount() == 1u) {
            EXPECT_EQ(itens.Valor(0, "VALOR_UNIT").AsCurrency(), Currency::Parse(e.vServ));
            // A description longer than 150 bytes goes to the note; the line then says "SERVICO".
            // The national marker of a line break (the independent reading writes a break so) is one.
            std::string descricao = platform::ReplaceAll(platform::Trim(e.xDescServ), "\\n", "\r\n");
            if (descricao.size() > 150) {
                EXPECT_EQ(itens.Valor(0, "DESCRICAO").AsString(), "SERVICO");
                EXPECT_EQ(n->GetDiscriminacao(), platform::Utf8CutBytes(descricao, 2000));
            } else {
                EXPECT_EQ(itens.Valor(0, "DESCRICAO").AsString(), NormalizaTexto(descricao, true, 500));
                EXPECT_EQ(n->GetDiscriminacao(), "");
            }
        }
        EXPECT_EQ(Valor("SELECT COUNT(*) FROM NFSE WHERE ID_CLIENTE IS NULL"), Notas());

        // A second import of the same note.
        const std::string depois = Notas(), linhasDepois = Linhas();
        if (!importa(r)) continue;
        EXPECT_FALSE(r.Sucesso);
        EXPECT_EQ(r.Mensagem, "Esta nota já está cadastrada.");
        EXPECT_EQ(Notas(), depois);
        EXPECT_EQ(Linhas(), linhasDepois);
        importadas.push_back(d.nome);
    }
}

TEST_F(Importacao, CadaArquivoDasAmostras) {
    std::vector<std::string> importadas;
    ImportarPasta(kovr_amostras::PastaAmostras(), importadas);
    EXPECT_GE(importadas.size(), 1u);
}

// A copy of the folder with documents the tests have never seen (indented, another
// prefix, a registered event, one more file meant to be bad): every NFS-e among them is
// imported or found already stored, and an unreadable file that does not say it is bad
// fails the run.
TEST_F(Importacao, CopiaComDocumentosNovos) {
    const fs::path copia = kovr_amostras::CopiaComExtras(pasta_ / "amostras");
    std::vector<std::string> importadas;
    ImportarPasta(copia, importadas);
    EXPECT_NE(std::find(importadas.begin(), importadas.end(), "nfse-1.01-indentada.xml"), importadas.end());
    EXPECT_GT(CriaNFSeModel()->idPorChave("33045572211905971000105000000000014625124504258429"), 0);
    Grava(copia / "nfse-sem-fim.xml", "<NFSe><infNFSe Id=\"NFS1\">");
    EXPECT_NONFATAL_FAILURE(ImportarPasta(copia, importadas), "nfse-sem-fim.xml: não é XML bem formado");
}

// A note the import gets wrong does not hide the files after it: two notes whose import
// fails (a value past the money range), each reported by its name, and the good note that
// follows them in the folder is still imported and checked. The good note is one of the
// extras, whatever the samples folder holds.
TEST_F(Importacao, CadaArquivoQueFalhaENomeadoEOsSeguintesSeguem) {
    const fs::path amostra = kovr_amostras::PastaExtras() / "nfse-1.01-indentada.xml";
    ASSERT_TRUE(DoDocumento(kovr_amostras::Ler(amostra)).temChave);
    const std::string texto = Le(amostra);
    const Esperado e = DoDocumento(kovr_amostras::Ler(amostra));
    const std::string estouro = LiquidoForaDoDinheiro(texto, e.vServ);
    ASSERT_NE(estouro, texto);
    const fs::path pasta = pasta_ / "com-falhas";
    fs::create_directories(pasta);
    Grava(pasta / "a-estouro.xml", estouro);
    Grava(pasta / "b-estouro.xml", estouro);
    Grava(pasta / "c-boa.xml", texto);

    std::vector<std::string> importadas;
    ::testing::TestPartResultArray falhas;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &falhas);
        ImportarPasta(pasta, importadas);
    }
    std::string relatorio;
    for (int i = 0; i < falhas.size(); ++i) relatorio += std::string(falhas.GetTestPartResult(i).message()) + "\n";
    for (const char* nome : {"a-estouro.xml", "b-estouro.xml"})
        EXPECT_NE(relatorio.find(nome), std::string::npos) << nome << "\n" << relatorio;
    EXPECT_EQ(relatorio.find("c-boa.xml"), std::string::npos) << relatorio;
    EXPECT_EQ(importadas, std::vector<std::string>{"c-boa.xml"});
    EXPECT_GT(CriaNFSeModel()->idPorChave(e.chave), 0);
}

// Other systems write the national NFS-e with a prefix on every element: alone in an empty
// database, it is stored with every value of the independent reading, and its registered
// cancellation, prefixed too, is told apart from the notes and stored.
TEST_F(Importacao, ElementosComPrefixo) {
    const std::string nome = "nfse-1.00-prefixo-ns2.xml";
    const fs::path pasta = pasta_ / "prefixo";
    fs::create_directories(pasta);
    fs::copy_file(kovr_amostras::PastaExtras() / nome, pasta / nome);
    std::vector<std::string> importadas;
    ImportarPasta(pasta, importadas);
    ASSERT_EQ(importadas, std::vector<std::string>{nome});
    const Esperado e = DoDocumento(kovr_amostras::Ler(pasta / nome));
    auto n = CriaNFSeModel()->find(CriaNFSeModel()->idPorChave(e.chave));
    EXPECT_EQ(n->GetIdDPS().rfind("DPS", 0), 0u);
    EXPECT_EQ(n->GetIdDPS().size(), 45u);
    EXPECT_GT(n->GetNumeroDPS(), 0);

    std::string evento = Le(kovr_amostras::PastaExtras() / "evento-1.00-cancelamento-registrado.xml");
    const std::string chave = LeTagTexto(evento, "chNFSe");
    evento = platform::ReplaceAll(evento, chave, e.chave);
    evento = platform::ReplaceAll(evento, "<", "<ev:");
    evento = platform::ReplaceAll(evento, "<ev:/", "</ev:");
    evento = platform::ReplaceAll(evento, "<ev:?", "<?");
    evento = platform::ReplaceAll(evento, "xmlns=", "xmlns:ev=");
    ASSERT_EQ(ErroDeXml(evento), "");
    Grava(pasta_ / "evento-ev.xml", evento);
    EXPECT_TRUE(CriaNFSeImportModel()->ehCancelamento((pasta_ / "evento-ev.xml").string()));
    const std::string autor =
        kovr_amostras::Ler(kovr_amostras::PastaExtras() / "evento-1.00-cancelamento-registrado.xml").Campo("autor.doc");
    Empresa(autor.size() == 14 ? autor : "", autor.size() == 11 ? autor : "");
    // Read for what it is, it is still refused without the service's signature confirmed.
    TRetornoImportNFSe r = Importa(pasta_ / "evento-ev.xml");
    EXPECT_FALSE(r.Sucesso);
    EXPECT_TRUE(r.DaEmpresa);
    EXPECT_EQ(r.Mensagem, kSemConferencia);
    EXPECT_EQ(CriaNFSeModel()->find(n->GetID())->GetSituacao(), 2);

    // Cut short, the prefixed note is known for an NFS-e and refused as broken.
    const std::string nota = Le(pasta / nome);
    Grava(pasta_ / "cortada.xml", nota.substr(0, nota.size() / 2));
    r = Importa(pasta_ / "cortada.xml");
    EXPECT_FALSE(r.Sucesso);
    EXPECT_NE(r.Mensagem.find("não é um XML bem formado"), std::string::npos) << r.Mensagem;
}

namespace {

// The national NFS-e signed with a CPF provider, from the samples.
fs::path AmostraCPF() {
    for (const auto& a : Amostras()) {
        Esperado e = DoDocumento(kovr_amostras::Ler(a));
        if (e.nfse && !e.cpf.empty()) return a;
    }
    return {};
}

}  // namespace

TEST_F(Importacao, BomFalhaNoMeioECancelamentoRegistrado) {
    fs::path amostra = AmostraCPF();
    ASSERT_FALSE(amostra.empty());
    std::string texto = Le(amostra);
    Esperado e = DoDocumento(kovr_amostras::Ler(amostra));
    Empresa("", e.cpf);

    // A line that cannot be stored (its net value leaves the money range) leaves no note behind.
    const std::string estouro = LiquidoForaDoDinheiro(texto, e.vServ);
    ASSERT_NE(estouro, texto);
    Grava(pasta_ / "estouro.xml", estouro);
    EXPECT_THROW(Importa(pasta_ / "estouro.xml"), std::exception);
    EXPECT_EQ(Notas(), "0");
    EXPECT_EQ(Linhas(), "0");

    // The same note, with a byte-order mark, imports afterwards.
    Grava(pasta_ / "bom.xml", "\xEF\xBB\xBF" + texto);
    TRetornoImportNFSe r = Importa(pasta_ / "bom.xml");
    ASSERT_TRUE(r.Sucesso) << r.Mensagem;
    std::int32_t id = CriaNFSeModel()->idPorChave(e.chave);
    EXPECT_EQ(CriaNFSeModel()->xmlNota(id), texto);

    // The registered cancellation event of that note.
    std::string pedido =
        Le(fs::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional" / "pedRegEvento-1.00-cancelamento.xml");
    std::string chaveAmostra = LeTagTexto(pedido, "chNFSe");
    std::string corpo = pedido.substr(pedido.find("<pedRegEvento"));
    corpo = platform::ReplaceAll(corpo, chaveAmostra, e.chave);
    corpo = platform::ReplaceAll(corpo, "<CNPJAutor>01761135000132</CNPJAutor>", "<CPFAutor>" + e.cpf + "</CPFAutor>");
    std::string evento =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<evento xmlns=\"http://www.sped.fazenda.gov.br/nfse\" "
        "versao=\"1.00\"><infEvento Id=\"EVT" +
        e.chave +
        "10110100\"><verAplic>SefinNac</verAplic><ambGer>2</ambGer>"
        "<nSeqEvento>1</nSeqEvento><dhProc>2025-12-16T10:00:00-03:00</dhProc><nDFe>1</nDFe>" +
        corpo + "</infEvento></evento>";
    Grava(pasta_ / "evento.xml", evento);
    EXPECT_TRUE(CriaNFSeImportModel()->ehCancelamento((pasta_ / "evento.xml").string()));

    // Of another author: refused.
    Empresa(
        CNPJDeOutraEmpresa({kovr_amostras::PastaAmostras(), fs::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional"}),
        "");
    r = Importa(pasta_ / "evento.xml");
    EXPECT_FALSE(r.Sucesso);
    EXPECT_TRUE(r.OutraEmpresa);
    EXPECT_EQ(CriaNFSeModel()->find(id)->GetSituacao(), 2);

    // Of the company, but not signed by the service: refused, the note untouched.
    Empresa("", e.cpf);
    r = Importa(pasta_ / "evento.xml");
    EXPECT_FALSE(r.Sucesso);
    EXPECT_TRUE(r.DaEmpresa);
    EXPECT_EQ(r.Mensagem, kSemConferencia);
    auto n = CriaNFSeModel()->find(id);
    EXPECT_EQ(n->GetSituacao(), 2);
    EXPECT_EQ(CriaNFSeModel()->xmlEvento(id), "");

    // A key that is not 50 letters and digits is never used.
    Grava(pasta_ / "chave.xml", platform::ReplaceAll(evento, e.chave, "../" + e.chave.substr(3)));
    r = Importa(pasta_ / "chave.xml");
    EXPECT_FALSE(r.Sucesso);
    EXPECT_EQ(r.Mensagem, "A chave da NFS-e deste cancelamento não é válida.");
    // A registered cancellation of a note that is not stored.
    Grava(pasta_ / "outra.xml", platform::ReplaceAll(evento, e.chave, std::string(50, '9')));
    r = Importa(pasta_ / "outra.xml");
    EXPECT_EQ(r.Mensagem, "A nota deste cancelamento não está cadastrada. Importe a nota junto.");
}

// The one per-document limit: a note of 12 MB (past libxml2's plain 10 MB bound) is
// imported whole; one over the limit is refused in the document layer's words, nothing stored.
TEST_F(Importacao, LimiteDeUmDocumento) {
    fs::path amostra = AmostraCPF();
    ASSERT_FALSE(amostra.empty());
    Esperado e = DoDocumento(kovr_amostras::Ler(amostra));
    Empresa("", e.cpf);
    std::string texto = Le(amostra);
    const auto a = texto.find("<xDescServ>") + 11;
    const kovr_amostras::Descricao12MB descricao;
    texto.replace(a, texto.find("</xDescServ>") - a, descricao.escrito);

    std::string grande = texto;
    grande.insert(a, platform::kLimiteDocumento + 1 - grande.size(), 'a');
    ASSERT_EQ(grande.size(), platform::kLimiteDocumento + 1);
    Grava(pasta_ / "grande.xml", grande);
    TRetornoImportNFSe r = Importa(pasta_ / "grande.xml");
    EXPECT_FALSE(r.Sucesso);
    EXPECT_EQ(r.Mensagem, "Dados XML maiores que o limite de " + std::to_string(platform::kLimiteDocumento) + " bytes");
    EXPECT_EQ(Notas(), "0");

    // The description with entities, and as one CDATA section (which libxml2 refuses past
    // 10 MB without its huge-input option).
    const std::string cdata = "<![CDATA[" + descricao.lido + "]]>";
    std::string comCdata = texto;
    comCdata.replace(a, descricao.escrito.size(), cdata);
    struct Forma {
        const char* nome;
        const std::string& texto;
        const std::string& lido;
    };
    for (const Forma& f : {Forma{"entidades", texto, descricao.lido}, Forma{"cdata", comCdata, descricao.lido}}) {
        SCOPED_TRACE(f.nome);
        Executa("DELETE FROM NFSE_ITENS");
        Executa("DELETE FROM NFSE");
        Grava(pasta_ / "12mb.xml", f.texto);
        r = Importa(pasta_ / "12mb.xml");
        ASSERT_TRUE(r.Sucesso) << r.Mensagem;
        std::int32_t id = CriaNFSeModel()->idPorChave(e.chave);
        EXPECT_EQ(CriaNFSeModel()->xmlNota(id), f.texto);
        // Each line feed of the text is a line break of the note.
        EXPECT_EQ(CriaNFSeModel()->find(id)->GetDiscriminacao(),
                  platform::Utf8CutBytes(platform::ReplaceAll(platform::Trim(f.lido), "\n", "\r\n"), 2000));
        TKovrTabela itens;
        CriaNFSeItemModel()->get(itens, id);
        ASSERT_EQ(itens.RecordCount(), 1u);
        EXPECT_EQ(itens.Valor(0, "DESCRICAO").AsString(), "SERVICO");
    }
}

// The chosen file is judged before it is read: a FIFO or a folder is refused at once, a file
// past the documents' limit without a byte read (a sparse file of 1 TiB), and a document
// that declares a DOCTYPE is refused (national documents have none); nothing is stored.
TEST_F(Importacao, ArquivoJulgadoAntesDeLerEDoctypeRecusado) {
    fs::path amostra = AmostraCPF();
    ASSERT_FALSE(amostra.empty());
    Esperado e = DoDocumento(kovr_amostras::Ler(amostra));
    Empresa("", e.cpf);
    const std::string texto = Le(amostra);
    const auto raiz = texto.find("<NFSe");
    ASSERT_NE(raiz, std::string::npos);
    struct Caso {
        const char* nome;
        std::function<fs::path()> prepara;
        std::string mensagem;
    } casos[] = {
        {"FIFO",
         [&] {
             const fs::path f = pasta_ / "canal.xml";
             // No writer ever comes: a reader that opened it as a file would wait for good.
             EXPECT_EQ(::mkfifo(f.c_str(), 0600), 0);
             return f;
         },
         "não é um arquivo comum e não foi lido."},
        {"pasta",
         [&] {
             fs::create_directories(pasta_ / "pasta.xml");
             return pasta_ / "pasta.xml";
         },
         "não é um arquivo comum e não foi lido."},
        {"1 TiB esparso",
         [&] {
             const fs::path f = pasta_ / "enorme.xml";
             Grava(f, texto);
             fs::resize_file(f, std::uintmax_t(1) << 40);
             return f;
         },
         "Dados XML maiores que o limite de " + std::to_string(platform::kLimiteDocumento) + " bytes"},
        {"DOCTYPE com entidade",
         [&] {
             std::string comDoctype = texto;
             comDoctype.insert(raiz, "<!DOCTYPE NFSe [<!ENTITY empresa \"EMPRESA FALSA\">]>\n");
             const fs::path f = pasta_ / "doctype.xml";
             Grava(f, comDoctype);
             return f;
         },
         "O arquivo tem uma declaração DOCTYPE, que os documentos da NFS-e não têm, e não foi importado."},
        {"DOCTYPE externo",
         [&] {
             std::string comDoctype = texto;
             comDoctype.insert(raiz, "<!DOCTYPE NFSe SYSTEM \"http://127.0.0.1:9/nfse.dtd\">\n");
             const fs::path f = pasta_ / "doctype-externo.xml";
             Grava(f, comDoctype);
             return f;
         },
         "O arquivo tem uma declaração DOCTYPE, que os documentos da NFS-e não têm, e não foi importado."},
        // Hostile documents within the limit, made here: a nesting deeper than any NFS-e
        // (past 10 MB, where libxml2's own depth bound is off), and entities that grow inside
        // an attribute of a document past 10 MB. Each comes back with its refusal.
        {"aninhado 12 MB",
         [&] {
             std::string fundo;
             const std::size_t niveis = 12u * 1000u * 1000u / 7;
             fundo.reserve(niveis * 7 + texto.size());
             for (std::size_t i = 0; i < niveis; ++i) fundo += "<a>";
             for (std::size_t i = 0; i < niveis; ++i) fundo += "</a>";
             std::string x = texto;
             x.insert(x.find('>', raiz) + 1, fundo);
             const fs::path f = pasta_ / "aninhado.xml";
             Grava(f, x);
             return f;
         },
         nfse_model::RecusaProfundidade()},
        {"entidades num atributo, 11 MB",
         [&] {
             std::string x = texto;
             std::string d = "<!DOCTYPE NFSe [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
             d += "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">";
             d += "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>\n";
             x.insert(raiz, d);
             std::string atributos;
             while (atributos.size() + x.size() < 11u * 1000u * 1000u) atributos += "<x v=\"&c;&c;&c;&c;\"/>";
             x.insert(x.find('>', x.find("<NFSe")) + 1, atributos);
             const fs::path f = pasta_ / "entidades.xml";
             Grava(f, x);
             return f;
         },
         "O arquivo tem uma declaração DOCTYPE, que os documentos da NFS-e não têm, e não foi importado."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const fs::path arquivo = c.prepara();
        EXPECT_FALSE(CriaNFSeImportModel()->ehCancelamento(arquivo.string()));
        TRetornoImportNFSe r = Importa(arquivo);
        EXPECT_FALSE(r.Sucesso);
        EXPECT_NE(r.Mensagem.find(c.mensagem), std::string::npos) << r.Mensagem;
        EXPECT_EQ(Notas(), "0");
    }
}

TEST_F(Importacao, NotaMunicipal) {
    Executa("INSERT INTO MUNICIPIOS (CODIGO, NOME, UF) VALUES (4106902, 'CURITIBA', 'PR')");
    const std::string chave = "41069022211222333000181000000000000126030000000001";
    auto arquivo = [&](const std::string& extra, const std::string& chaveEscrita) {
        return "<?xml version=\"1.0\"?><CompNfse><Nfse><InfNfse><Numero>12</Numero><ChaveAcessoNacional>" +
               chaveEscrita +
               "</ChaveAcessoNacional><IdDps>DPS410690221122233300018100001000000000000041</IdDps>"
               "<DataEmissao>2026-03-05T09:15:00</DataEmissao>"
               "<PrestadorServico><IdentificacaoPrestador><CpfCnpj><Cnpj>11222333000181</Cnpj></CpfCnpj>"
               "</IdentificacaoPrestador></PrestadorServico><DeclaracaoPrestacaoServico>"
               "<InfDeclaracaoPrestacaoServico><Competencia>2026-03-01</Competencia><Servico><Valores>"
               "<ValorServicos>300.00</ValorServicos><DescontoIncondicionado>10.00</DescontoIncondicionado>"
               "<Aliquota>2.5</Aliquota></Valores><IssRetido>2</IssRetido>"
               "<ItemServico><ItemListaServico>0107</ItemListaServico><Descricao>suporte mensal</Descricao>"
               "<Quantidade>2</Quantidade><ValorUnitario>150.00</ValorUnitario><ValorDesconto>10.00</ValorDesconto>"
               "</ItemServico><ItemServico></ItemServico>"
               "<Discriminacao>Servicos de marco</Discriminacao><CodigoMunicipio>4106902</CodigoMunicipio></Servico>"
               "<Tomador><IdentificacaoTomador><CpfCnpj><Cpf>52998224725</Cpf></CpfCnpj></IdentificacaoTomador>"
               "<RazaoSocial>Fulano &amp; Cia</RazaoSocial></Tomador></InfDeclaracaoPrestacaoServico>"
               "</DeclaracaoPrestacaoServico></InfNfse></Nfse>" +
               extra + "</CompNfse>";
    };
    Grava(pasta_ / "sem-chave.xml", arquivo("", "123"));
    TRetornoImportNFSe r = Importa(pasta_ / "sem-chave.xml");
    EXPECT_EQ(r.Mensagem, "A nota não tem a chave de acesso nacional, e sem ela não há como buscá-la na Sefin.");

    // The key written with dots is accepted once cleaned; a cancelled note enters in state 4.
    std::string pontuada = chave.substr(0, 10) + "." + chave.substr(10);
    Grava(pasta_ / "municipal.xml", arquivo("<NfseCancelamento/>", pontuada));
    r = Importa(pasta_ / "municipal.xml");
    ASSERT_TRUE(r.Sucesso) << r.Mensagem;
    EXPECT_EQ(r.Mensagem, "nota nº 12 importada da prefeitura. Falta rodar o Consultar nela.");
    auto n = CriaNFSeModel()->find(CriaNFSeModel()->idPorChave(chave));
    EXPECT_EQ(n->GetSituacao(), 4);
    EXPECT_EQ(n->GetIdDPS(), "DPS410690221122233300018100001000000000000041");
    EXPECT_EQ(n->GetSerieDPS(), 1);
    EXPECT_EQ(n->GetNumeroDPS(), 41);  // the 15-digit number part, leading zeros and all
    EXPECT_EQ(n->GetCTribNac(), "000107");
    EXPECT_EQ(n->GetTomadorDoc(), "52998224725");
    EXPECT_EQ(n->GetTomadorNome(), "Fulano & Cia");
    EXPECT_EQ(n->GetMunicPrest(), "CURITIBA");
    EXPECT_EQ(n->GetUFPrest(), "PR");
    EXPECT_EQ(n->GetValorServico(), Currency::FromInt(300));
    EXPECT_EQ(n->GetDescontoIncond(), Currency::FromInt(10));
    EXPECT_FALSE(n->GetISSRetido());
    EXPECT_EQ(n->GetDiscriminacao(), "Servicos de marco");
    TKovrTabela itens;
    CriaNFSeItemModel()->get(itens, n->GetID());
    ASSERT_EQ(itens.RecordCount(), 1u);  // the empty ItemServico adds nothing
    EXPECT_EQ(itens.Valor(0, "DESCRICAO").AsString(), "SUPORTE MENSAL");
    EXPECT_EQ(itens.Valor(0, "CTRIB_NAC").AsString(), "000107");
    EXPECT_EQ(itens.Valor(0, "VALOR_LIQ").AsCurrency(), Currency::FromInt(290));
}

// The DPS number has up to 15 digits: a note whose nDPS is 2600000000196 keeps it through
// the import, the month's list and the accountant's package.
TEST_F(Importacao, NumeroDaDPSDeQuinzeDigitos) {
    const fs::path base = kovr_amostras::PastaExtras() / "nfse-1.01-indentada.xml";
    std::string texto = Le(base);
    const Esperado e = DoDocumento(kovr_amostras::Ler(base));
    texto = platform::ReplaceAll(texto, "<nDPS>6</nDPS>", "<nDPS>2600000000196</nDPS>");
    texto = platform::ReplaceAll(texto, "00333000000000000006\"", "00333002600000000196\"");
    ASSERT_NE(texto.find("00333002600000000196\""), std::string::npos);
    // A production note: the accountant's package below holds no other.
    texto = platform::ReplaceAll(texto, "<tpAmb>2</tpAmb>", "<tpAmb>1</tpAmb>");
    const fs::path arquivo = pasta_ / "dps-longa.xml";
    Grava(arquivo, texto);
    Empresa(e.cnpj, "");
    TRetornoImportNFSe r = Importa(arquivo);
    ASSERT_TRUE(r.Sucesso) << r.Mensagem;
    const std::int32_t id = CriaNFSeModel()->idPorChave(e.chave);
    EXPECT_EQ(CriaNFSeModel()->find(id)->GetNumeroDPS(), 2600000000196LL);
    EXPECT_EQ(Valor("SELECT NUMERO_DPS FROM NFSE"), "2600000000196");

    TKovrTabela lista;
    CriaNFSeModel()->get(lista, platform::EncodeDate(2025, 12, 1), platform::EncodeDate(2025, 12, 31));
    ASSERT_EQ(lista.RecordCount(), 1u);
    EXPECT_EQ(lista.Valor(0, "NUMERO_DPS").AsString(), "2600000000196");

    const fs::path saida = pasta_ / "contador";
    fs::create_directories(saida);
    std::vector<std::string> linhas;
    int semXml = 0;
    ASSERT_EQ(CriaNFSeContabilidadeModel()->gravaArquivos(saida.string(), &linhas, platform::EncodeDate(2025, 12, 15),
                                                           semXml),
              1);
    ASSERT_GE(linhas.size(), 2u);
    const auto colunas = platform::Split(linhas[1], ';');
    ASSERT_GE(colunas.size(), 3u) << linhas[1];
    EXPECT_EQ(colunas[2], "2600000000196") << linhas[1];
    EXPECT_EQ(Le(saida / (e.chave + "-nfse.xml")), texto);
}

// A line break of the service description (LF, CR LF or CR as the source writes it, a
// literal line feed of an indented document among them) is a line break of the stored
// note, as the national marker is: never two lines glued together.
TEST_F(Importacao, QuebrasDeLinhaDaDescricao) {
    const fs::path base = kovr_amostras::PastaExtras() / "nfse-1.01-indentada.xml";
    const std::string original = Le(base);
    const Esperado e = DoDocumento(kovr_amostras::Ler(base));
    Empresa(e.cnpj, "");
    const std::string banco =
        "Dados Bancarios: Banco 260 - NU PAGAMENTOS S.A. - NUBANK Agencia 0001 Conta 12345678-9";
    struct Caso {
        const char* nome;
        std::string escrita;               // the element's text as written in the file
        std::string discriminacao, linha;  // what the note and its line hold
    };
    const std::string servico = "PRESTACAO DE SERVICOS DE DESENVOLVIMENTO DE SISTEMAS - EMPRESA EXEMPLO LTDA";
    const Caso casos[] = {
        {"lf", servico + "\n" + banco + "\nRazão Social: EMPRESA EXEMPLO LTDA",
         servico + "\r\n" + banco + "\r\nRazão Social: EMPRESA EXEMPLO LTDA", "SERVICO"},
        {"crlf-escrito", servico + "&#13;&#10;" + banco, servico + "\r\n" + banco, "SERVICO"},
        {"cr-escrito", servico + "&#13;" + banco, servico + "\r\n" + banco, "SERVICO"},
        {"indentada", servico + "\n                            " + banco + "\n                        ",
         servico + "\r\n                            " + banco, "SERVICO"},
        {"marcador", servico + "\\n" + banco, servico + "\r\n" + banco, "SERVICO"},
        {"curta", "Suporte mensal LTDA\nDados Bancarios: NUBANK", "", "SUPORTE MENSAL LTDA DADOS BANCARIOS: NUBANK"},
    };
    const auto a = original.find("<xDescServ>") + 11;
    const auto f = original.find("</xDescServ>");
    ASSERT_LT(a, f);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Executa("DELETE FROM NFSE_ITENS");
        Executa("DELETE FROM NFSE");
        std::string texto = original;
        texto.replace(a, f - a, c.escrita);
        const fs::path arquivo = pasta_ / (std::string(c.nome) + ".xml");
        Grava(arquivo, texto);
        TRetornoImportNFSe r = Importa(arquivo);
        ASSERT_TRUE(r.Sucesso) << r.Mensagem;
        const std::int32_t id = CriaNFSeModel()->idPorChave(e.chave);
        EXPECT_EQ(CriaNFSeModel()->find(id)->GetDiscriminacao(), c.discriminacao);
        TKovrTabela itens;
        CriaNFSeItemModel()->get(itens, id);
        ASSERT_EQ(itens.RecordCount(), 1u);
        EXPECT_EQ(itens.Valor(0, "DESCRICAO").AsString(), c.linha);
        EXPECT_EQ(CriaNFSeModel()->xmlNota(id), texto);
    }
}

// The access key is the Id of infNFSe without its "NFS": an Id of another length or prefix,
// or none, is refused as a note without a key, nothing stored; a longer one is never cut.
TEST_F(Importacao, IdQueNaoEChaveERecusado) {
    const fs::path base = kovr_amostras::PastaExtras() / "nfse-1.01-indentada.xml";
    const std::string original = Le(base);
    const Esperado e = DoDocumento(kovr_amostras::Ler(base));
    Empresa(e.cnpj, "");
    const std::string id = "Id=\"NFS" + e.chave + "\"";
    ASSERT_NE(original.find(id), std::string::npos);
    for (const std::string& outro : {"Id=\"NFS" + e.chave.substr(1) + "\"", "Id=\"NFS" + e.chave + "7\"",
                                     "Id=\"NFX" + e.chave + "\"", "Id=\"NFS" + e.chave.substr(0, 49) + "-\"",
                                     std::string("versao=\"1.01\"")}) {
        SCOPED_TRACE(outro);
        Grava(pasta_ / "id.xml", platform::ReplaceAll(original, id, outro));
        TRetornoImportNFSe r = Importa(pasta_ / "id.xml");
        EXPECT_FALSE(r.Sucesso);
        EXPECT_EQ(r.Mensagem, "O arquivo não tem a chave da NFS-e.");
        EXPECT_EQ(Notas(), "0");
    }
}
