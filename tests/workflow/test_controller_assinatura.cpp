// Whose signature the program takes as the national service's, with the settings a new user
// has: the real documents of the service imported into a fresh data folder of each issuer (the
// program's own set of authorities, the system's store, nothing set), a municipality's
// signature named, copies re-signed with a company's certificate refused as not the service's;
// and through the stand-in, which signs as the service does (a leaf named *.nfse.gov.br under
// an intermediate the XML does not carry): a reply stored with the tests' set of authorities,
// the authority named when the intermediate is missing (and taken once Config.ini adds it), a
// reply signed by a company not stored, a cancellation whose event is not the service's told
// as such.
#include "apoio_controller.h"
#include "dfe/FscDFeSSL.h"
#include "foundation/KovrConfigIni.h"
#include "tests/amostras/amostras_nacionais.h"

namespace {

using namespace apoio_controller;
using S = TSituacaoNFSe;

const std::string kTitulo = "Importar XMLs de NFS-e";
const std::string kFiltro = "XML da NFS-e|*.xml|Todos os arquivos|*.*";
const std::string kAtencao =
    "\r\n\r\nAtenção: esta listagem abre no MÊS CORRENTE. A nota de outro mês entrou no banco: mude o PERÍODO da "
    "tela, ou use as setas ao lado dele, para vê-la.";

Dialogo Pergunta(int n) {
    return {"Confirmação:", kTitulo,
            "Importar " + std::to_string(n) +
                " arquivo(s)?\r\n\r\nEntra a nota desta empresa, do sistema da prefeitura ou do Padrão Nacional, e o "
                "arquivo do\r\ncancelamento. Nota de outra empresa e chave já cadastrada são recusadas.\r\n\r\nA nota "
                "da prefeitura entra SEM o XML nacional: rode o Consultar em cada uma depois. É ele\r\nque busca o XML "
                "na Sefin e descobre se ela foi cancelada."};
}

std::string Amostra(const std::string& nome) { return Ler(kovr_amostras::PastaAmostras() / nome); }

// The document signed again, over the same element, by the tests' company certificate.
std::string ReassinadaPelaEmpresa(const std::string& xml, const char* raiz, const char* elemento) {
    const auto a = xml.rfind("<Signature ");
    const auto b = xml.rfind("</Signature>") + 12;
    const std::string sem = xml.substr(0, a) + xml.substr(b);
    dfe::TDFeSSL ssl;
    ssl.SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
    ssl.SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
    ssl.SetArquivoPFX(kPki + "/empresa.pfx");
    ssl.SetSenha("senha123");
    ssl.CarregarCertificado();
    return ssl.Assinar(sem, raiz, elemento);
}

class ControleAssinatura : public Controle {
  protected:
    // As a new user's data folder has it: the program's own set of the service's authorities,
    // and no file named for the TLS servers (the system's store only).
    static void ComoInstalado() {
        fs::remove("data/autoridades_nfse.pem");
        ASSERT_TRUE(foundation::TKovrApi::InstalaAutoridadesPadrao());
        auto s = workflow::ServicosExternos();
        s.ArquivoCA.clear();
        workflow::DefineServicosExternos(s);
    }
    static void Empresa(const std::string& cnpj) { foundation::Config->SetCNPJ(cnpj); }

    // The files chosen and confirmed through the controller; what it answered.
    bool Importa(const std::vector<std::string>& arquivos) {
        std::string lista;
        for (const auto& a : arquivos) lista += (lista.empty() ? "" : "\n") + a;
        roteiro_->Respostas = {lista, "S"};
        return workflow::NovoNFSeController()->Importar();
    }

    // The list's state of the note (its STATUS column).
    static std::string StatusNaLista(std::int32_t id) {
        foundation::TKovrTabela t;
        foundation::CriaNFSeModel()->get(t, platform::EncodeDate(2000, 1, 1), platform::EncodeDate(2099, 12, 31));
        for (std::size_t i = 0; i < t.RecordCount(); ++i)
            if (t.Valor(i, "ID").AsInteger() == id) return t.Valor(i, "STATUS").AsString();
        return "(fora da lista)";
    }

    // In place of the fixture's, a stand-in whose NFS-e and events (or its events alone) the
    // tests' company certificate signs.
    void ApiAssinadaPelaEmpresa(bool SoEventos) {
        auto c = kovr_fakes::ConfigDoPki(kPki);
        (SoEventos ? c.assinaturaEventoCertFile : c.assinaturaCertFile) = kPki + "/empresa.pem";
        (SoEventos ? c.assinaturaEventoKeyFile : c.assinaturaKeyFile) = kPki + "/empresa.key";
        api_ = std::make_unique<kovr_fakes::NationalApi>(c);
        Gravar("FscNFSeXServicos.ini", kovr_fakes::ServicosIniNacional(*api_, std::to_string(CodMunicEmpresa)));
    }
};

// The service's real documents, each imported into a fresh data folder of its issuer, with the
// settings a new user has: the signature is the Sefin's, confirmed; the note is an ordinary
// authorised one.
class AmostraDaSefin : public ControleAssinatura, public ::testing::WithParamInterface<const char*> {};

TEST_P(AmostraDaSefin, ImportadaComAssinaturaConferida) {
    const std::string nome = GetParam();
    const std::string xml = Amostra(nome);
    const auto a = xml.find("Id=\"NFS") + 7;
    const std::string chave = xml.substr(a, 50);
    Empresa(chave.substr(9, 14));
    ComoInstalado();
    if (HasFatalFailure()) return;
    const fs::path arquivo = pasta_ / "importar" / nome;
    Gravar(arquivo, xml);
    EXPECT_TRUE(Importa({arquivo.string()}));
    const std::int32_t id = foundation::CriaNFSeModel()->idPorChave(chave);
    ASSERT_GT(id, 0);
    ConfereDialogos({{"Arquivos", kTitulo, kFiltro},
                     Pergunta(1),
                     {"Informativo:", "Sucesso!",
                      "1 importado(s), 0 recusado(s), de 1 arquivo(s).\r\n\r\nOK     " + nome + ": nota nº " +
                          Nota(id)->GetNumeroNFSe() + " importada. Assinatura da Sefin conferida." + kAtencao}},
                    0);
    EXPECT_EQ(Situacao(id), foundation::Codigo(S::Autorizada));
    EXPECT_FALSE(foundation::CriaNFSeModel()->nfseNaoConferida(id));
    EXPECT_EQ(StatusNaLista(id), "Autorizada");
}

INSTANTIATE_TEST_SUITE_P(Reais, AmostraDaSefin,
                         ::testing::Values("nfse-1.01-rio-producao-sefin-assinada.xml", "nfse-1.00-pacaja-sha256.xml"));

// The real cancellation event of restricted production, with the settings a new user has, is
// the service's: it cancels the stored note. The same event re-signed with a company's
// certificate (one the test trusts) is refused as that company's, and the note stays as it is.
TEST_F(ControleAssinatura, CancelamentoRealDaSefinEReassinadoPelaEmpresa) {
    const std::string evento = Amostra("evento-1.01-unimake-cancelamento-registrado-compacto.xml");
    const std::string chave = "41069022248211664000126000000000003925126775998403";
    Empresa("48211664000126");
    ComoInstalado();
    if (HasFatalFailure()) return;
    // The note of the event, as stored before.
    auto nota = foundation::CriaNFSeModel()->novo();
    nota->SetChave(chave);
    nota->SetNumeroNFSe("3");
    nota->SetSituacao(foundation::Codigo(S::Autorizada));
    std::int32_t id = 0;
    ASSERT_TRUE(foundation::CriaNFSeModel()->importa(nota, "", "", id));

    // Re-signed by the company: refused by name.
    auto s = workflow::ServicosExternos();
    s.ArquivoCA = kPki + "/ca.pem";  // the company's authority trusted for this case
    workflow::DefineServicosExternos(s);
    const fs::path reassinado = pasta_ / "importar" / "evento-reassinado.xml";
    Gravar(reassinado, ReassinadaPelaEmpresa(evento, "evento", "infEvento"));
    EXPECT_FALSE(Importa({reassinado.string()}));
    ConfereDialogos({{"Arquivos", kTitulo, kFiltro},
                     Pergunta(1),
                     {"Aviso:", kTitulo,
                      "0 importado(s), 1 recusado(s), de 1 arquivo(s).\r\n\r\nRECUSADO  evento-reassinado.xml: O "
                      "cancelamento não foi importado: o evento foi assinado por EMPRESA TESTE LTDA:00000000000000, não "
                      "pela Sefin. A nota continua como está; use o Consultar nela para buscar o cancelamento na Sefin."}},
                    0);
    EXPECT_EQ(Situacao(id), foundation::Codigo(S::Autorizada));

    // The service's own.
    ComoInstalado();
    const fs::path real = pasta_ / "importar" / "evento.xml";
    Gravar(real, evento);
    EXPECT_TRUE(Importa({real.string()}));
    ConfereDialogos({{"Arquivos", kTitulo, kFiltro},
                     Pergunta(1),
                     {"Informativo:", "Sucesso!",
                      "1 importado(s), 0 recusado(s), de 1 arquivo(s).\r\n\r\nOK     evento.xml: cancelamento gravado "
                      "na nota." +
                          kAtencao}},
                    0);
    EXPECT_EQ(Situacao(id), foundation::Codigo(S::Cancelada));
}

// An NFS-e the service did not sign goes in (it changes no stored note), never as a plain
// success: the summary is a warning naming the signer, and the note says it was not confirmed,
// in the list and on its screen's data, until the service's own replaces it. A municipality's
// real signature is the municipality's; the Sefin's real note re-signed by a company is the
// company's.
TEST_F(ControleAssinatura, NFSeQueASefinNaoAssinouEntraComoNaoConferida) {
    struct Caso {
        const char* nome;
        std::string xml;
        const char* assinante;
        bool confiaNaEmpresa;
    };
    const std::string rio = Amostra("nfse-1.01-rio-producao-sefin-assinada.xml");
    std::string rioAlterada = rio;
    rioAlterada.replace(rioAlterada.find("<vLiq>12392.26"), 14, "<vLiq>99392.26");
    const Caso casos[] = {
        {"nfse-1.00-brasilia-serpro-assinada.xml", Amostra("nfse-1.00-brasilia-serpro-assinada.xml"),
         "DISTRITO FEDERAL:00394601000126", false},
        {"rio-reassinada.xml", ReassinadaPelaEmpresa(rioAlterada, "NFSe", "infNFSe"),
         "EMPRESA TESTE LTDA:00000000000000", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto a = c.xml.find("Id=\"NFS") + 7;
        const std::string chave = c.xml.substr(a, 50);
        Empresa(chave.substr(9, 14));
        ComoInstalado();
        if (HasFatalFailure()) return;
        if (c.confiaNaEmpresa) {
            auto s = workflow::ServicosExternos();
            s.ArquivoCA = kPki + "/ca.pem";
            workflow::DefineServicosExternos(s);
        }
        const fs::path arquivo = pasta_ / "importar" / c.nome;
        Gravar(arquivo, c.xml);
        EXPECT_TRUE(Importa({arquivo.string()}));
        const std::int32_t id = foundation::CriaNFSeModel()->idPorChave(chave);
        ASSERT_GT(id, 0);
        const std::string porque = std::string("a NFS-e foi assinada por ") + c.assinante + ", não pela Sefin.";
        ConfereDialogos({{"Arquivos", kTitulo, kFiltro},
                         Pergunta(1),
                         {"Aviso:", kTitulo,
                          "1 importado(s), 0 recusado(s), de 1 arquivo(s).\r\n\r\nAVISO  " + std::string(c.nome) +
                              ": nota nº " + Nota(id)->GetNumeroNFSe() + " importada. Assinatura da Sefin NÃO conferida: " +
                              porque +
                              " A nota fica marcada como não conferida até o Consultar trazer a NFS-e da Sefin." +
                              kAtencao}},
                        0);
        EXPECT_EQ(Situacao(id), foundation::Codigo(S::Autorizada));
        EXPECT_TRUE(foundation::CriaNFSeModel()->nfseNaoConferida(id));
        EXPECT_EQ(StatusNaLista(id), "Autorizada (não conferida)");
        EXPECT_EQ(foundation::CriaNFSeModel()->mensagem(id),
                  "NFS-e importada de um arquivo, sem a assinatura da Sefin conferida: " + porque +
                      " Use o Consultar para buscar na Sefin a NFS-e assinada por ela.");
    }
}

// Through the stand-in, which signs as the service does: the NFS-e carries only its leaf,
// *.nfse.gov.br, whose intermediate authority is in the tests' set of authorities (the data
// folder's, as the program's is): the reply is stored. A query that brings the service's own
// NFS-e clears the mark of an import not confirmed.
TEST_F(ControleAssinatura, RespostaDaFolhaSobIntermediariaForaDoXmlGravada) {
    const std::int32_t id = Rascunho();
    EXPECT_TRUE(workflow::NovoNFSeController()->Transmitir(id));
    EXPECT_EQ(Situacao(id), foundation::Codigo(S::Autorizada));
    const std::string xml = foundation::CriaNFSeModel()->xmlNota(id);
    std::size_t certificados = 0;
    for (auto p = xml.find("<X509Certificate>"); p != std::string::npos; p = xml.find("<X509Certificate>", p + 1))
        ++certificados;
    // The service's signature and the company's, on its DPS: one certificate each.
    EXPECT_EQ(certificados, 2u);
    const std::string intermediaria = Ler(kPki + "/sefin-intermediaria.pem");
    const auto corpo = [](const std::string& pem) {
        const auto a = pem.find("-----\n") + 6;
        return platform::ReplaceAll(pem.substr(a, pem.find("-----END") - a), "\n", "");
    };
    EXPECT_EQ(xml.find(corpo(intermediaria).substr(0, 64)), std::string::npos);
    EXPECT_NE(xml.find(corpo(Ler(kPki + "/sefin.pem")).substr(0, 64)), std::string::npos);
    roteiro_->Limpa();

    // The mark of a note not confirmed goes when the query stores the service's own.
    {
        foundation::TKovrDB db;
        db.ExecuteSQL("UPDATE NFSE SET NFSE_NAO_CONFERIDA = TRUE WHERE ID = " + std::to_string(id), true);
    }
    EXPECT_EQ(StatusNaLista(id), "Autorizada (não conferida)");
    EXPECT_TRUE(workflow::NovoNFSeController()->ConsultarNFSe(id));
    ConfereDialogos({{"Informativo:", "Sucesso!", "Nota consultada: o XML foi atualizado."}}, 0);
    EXPECT_FALSE(foundation::CriaNFSeModel()->nfseNaoConferida(id));
    EXPECT_EQ(StatusNaLista(id), "Autorizada");
}

// With the intermediate missing from the authorities, the reply is not stored and the user is
// told which authority is missing and where to add it; once Config.ini names a file with it
// (read at start), the query stores the NFS-e.
TEST_F(ControleAssinatura, IntermediariaAusenteNomeadaEAcrescentadaNoConfigIni) {
    fs::copy_file(kPki + "/autoridades-sefin-sem-intermediaria.pem", "data/autoridades_nfse.pem",
                  fs::copy_options::overwrite_existing);
    const std::int32_t id = Rascunho();
    EXPECT_FALSE(workflow::NovoNFSeController()->Transmitir(id));
    EXPECT_EQ(Situacao(id), foundation::Codigo(S::Transmitindo));
    EXPECT_EQ(foundation::CriaNFSeModel()->xmlNota(id), "");
    ConfereDialogos(
        {{"Erro:", "{*}",
          "Não foi possível confirmar se a Sefin recebeu a nota.\r\n\r\nA resposta da Sefin não pôde ser verificada: "
          "falta a autoridade certificadora \"Kovrinex Teste AC Intermediaria da Sefin\", que emitiu o certificado "
          "que assinou (*.nfse.gov.br): ela não está entre as autoridades confiáveis (para confiar nela, indique um "
          "arquivo PEM com o certificado dela em \"NF Autoridades\" no Config.ini).\r\nNada foi gravado nesta nota. "
          "Consulte de novo daqui a pouco.\r\n\r\nNÃO transmita de novo: use o Consultar daqui a pouco."}},
        0);

    // The user names the intermediate in Config.ini and starts the program again.
    {
        foundation::TKovrIniFile ini(foundation::ArquivoConfigIni);
        ini.WriteString(foundation::SecaoDados, foundation::ChaveIni::NFAutoridades, kPki + "/sefin-intermediaria.pem");
        ini.GravarArquivo();
    }
    foundation::Config = std::make_shared<foundation::TConfig>();
    foundation::Config->CarregaConfig();
    EXPECT_EQ(foundation::Config->GetNFAutoridades(), kPki + "/sefin-intermediaria.pem");
    EXPECT_TRUE(workflow::NovoNFSeController()->ConsultarNFSe(id));
    EXPECT_EQ(Situacao(id), foundation::Codigo(S::Autorizada));
    EXPECT_NE(foundation::CriaNFSeModel()->xmlNota(id), "");
}

// A stand-in whose replies a company's certificate signs (one the test trusts): nothing it
// returns is stored, and the user reads whose signature it was.
TEST_F(ControleAssinatura, RespostaAssinadaPorEmpresaNaoGravada) {
    ApiAssinadaPelaEmpresa(false);
    const std::int32_t id = Rascunho();
    EXPECT_FALSE(workflow::NovoNFSeController()->Transmitir(id));
    EXPECT_EQ(Situacao(id), foundation::Codigo(S::Transmitindo));
    EXPECT_EQ(foundation::CriaNFSeModel()->xmlNota(id), "");
    ConfereDialogos({{"Erro:", "{*}",
                      "Não foi possível confirmar se a Sefin recebeu a nota.\r\n\r\nA resposta da Sefin não pôde ser "
                      "verificada: a NFS-e foi assinada por EMPRESA TESTE LTDA:00000000000000, não pela Sefin.\r\nNada "
                      "foi gravado nesta nota. Consulte de novo daqui a pouco.\r\n\r\nNÃO transmita de novo: use o "
                      "Consultar daqui a pouco."}},
                    0);
}

// A cancellation whose event a company's certificate signs: the cancellation's reply and the
// query after it tell that the service reported a cancellation that could not be confirmed and
// to query again; the note stays authorised, without the event.
TEST_F(ControleAssinatura, CancelamentoComEventoQueASefinNaoAssinou) {
    ApiAssinadaPelaEmpresa(true);
    const std::int32_t id = Rascunho();
    ASSERT_TRUE(workflow::NovoNFSeController()->Transmitir(id));
    roteiro_->Limpa();
    const std::string naoConfirmado =
        "A Sefin informou um cancelamento desta nota, mas ele não pôde ser confirmado: o evento foi assinado por "
        "EMPRESA TESTE LTDA:00000000000000, não pela Sefin.\r\nNada foi gravado nesta nota. Consulte de novo daqui a "
        "pouco.";
    roteiro_->Respostas = {"S", "1", "ERRO NA EMISSAO DA NOTA"};
    EXPECT_FALSE(workflow::NovoNFSeController()->Cancelar(id));
    ASSERT_FALSE(roteiro_->Dialogos.empty());
    EXPECT_EQ(roteiro_->Dialogos.back().Texto,
              "Não foi possível confirmar o cancelamento: ele pode ter sido registrado na Sefin.\r\n\r\n" + naoConfirmado +
                  "\r\n\r\nNÃO cancele de novo: use o Consultar daqui a pouco para ver se a nota foi cancelada.");
    roteiro_->Dialogos.clear();
    EXPECT_EQ(Situacao(id), foundation::Codigo(S::Autorizada));

    EXPECT_TRUE(workflow::NovoNFSeController()->ConsultarNFSe(id));
    ConfereDialogos({{"Aviso:", "{*}", "Nota consultada: o XML foi atualizado.\r\n\r\n" + naoConfirmado}}, 0);
    EXPECT_EQ(Situacao(id), foundation::Codigo(S::Autorizada));
    EXPECT_EQ(foundation::CriaNFSeModel()->xmlEvento(id), "");
}

}  // namespace
