// The DANFSe PDF of a stored authorised note, made by the NFS-e tool object from the note's
// XML as the national API returned it: in the NFS-e folder's "PDF" or in a folder given,
// cancelled and not; pdftotext reads the access key back.
#include "apoio_workflow.h"

#include "tests/fakes/national_api.h"
#include "tests/fakes/national_componente.h"

namespace {

using namespace apoio_workflow;

std::string SemEspacos(const std::string& t) {
    std::string r;
    for (char c : t)
        if (!std::isspace(static_cast<unsigned char>(c)) && c != '.' && c != '-') r += c;
    return r;
}

class Pdf : public Ambiente {};

TEST_F(Pdf, ODanfseDeUmaNotaAutorizadaMostraAChave) {
    kovr_fakes::NationalApi api(kovr_fakes::ConfigDoPki(kPki));
    Gravar("FscNFSeXServicos.ini", kovr_fakes::ServicosIniNacional(api, std::to_string(CodMunicEmpresa)));
    InstalaSchemas();
    auto nota = empresa_teste::NotaGravada(empresa_teste::ServicoDosItens());
    ASSERT_TRUE(nota);
    workflow::TNFSeTools t;
    foundation::TRetornoNFSe r;
    ASSERT_TRUE(t.TransmitirDPS(nota, Cliente(), "SUPORTE MENSAL", r)) << r.Mensagem;
    ASSERT_TRUE(foundation::CriaNFSeModel()->gravaRetorno(nota->GetID(), r));
    const std::string xml = foundation::CriaNFSeModel()->xmlNota(nota->GetID());
    ASSERT_FALSE(xml.empty());

    const fs::path artefatos = PastaArtefatos();
    struct Caso {
        const char* nome;
        bool cancelada;
        std::string pasta;
        std::string esperada;  // the folder the PDF lands in
    } casos[] = {
        {"autorizada", false, "", workflow::CaminhoAbsoluto(foundation::Config->GetNFLocalArquivos()) + "NFSe/PDF"},
        {"cancelada", true, (pasta_ / "Exportados").string() + "/", (pasta_ / "Exportados").string()},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        std::string pdf, msg;
        ASSERT_TRUE(t.GerarPDF(xml, c.cancelada, c.pasta, pdf, msg)) << msg;
        EXPECT_EQ(msg, "");
        EXPECT_EQ(fs::path(pdf).parent_path().string(), c.esperada);
        ASSERT_TRUE(fs::is_regular_file(pdf));
        const fs::path copia = artefatos / (std::string("danfse-") + c.nome + "-nfse.pdf");
        fs::copy_file(pdf, copia, fs::copy_options::overwrite_existing);
        const auto texto = Rodar("pdftotext", {"-layout", copia.string(), "-"});
        ASSERT_EQ(texto.codigoSaida, 0) << texto.saida;
        EXPECT_NE(SemEspacos(texto.saida).find(r.Chave), std::string::npos) << texto.saida;
    }
}

}  // namespace
