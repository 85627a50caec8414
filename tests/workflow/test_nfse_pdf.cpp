// The DANFSe PDF of a stored authorised note, made by the NFS-e tool object from the note's
// XML as the national API returned it: in the NFS-e folder's "PDF" or in a folder given,
// cancelled and not; pdftotext reads the access key back. A company with an alphanumeric CNPJ
// issues, queries, cancels and prints in restricted production, whose official schema takes
// one, and is stopped before signing in production, whose schema does not.
#include "apoio_workflow.h"

#include "tests/fakes/national_api.h"
#include "tests/fakes/national_componente.h"
#include "platform/Validador.h"

namespace {

using namespace apoio_workflow;

// Reduces the text to what a key can be searched in: pdftotext may break the printed key with
// spaces or line ends, so "3304 5572" becomes "33045572". Dots and hyphens go too. The cast is
// needed because std::isspace is undefined for negative values, which the bytes of accented UTF-8
// letters can be where char is signed.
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
    // The PDF is made from the XML read back from the model, not from r.Xml, so the stored copy is
    // what gets proved printable.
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
        // parent_path drops the file name and the separator before it, so the expected folder has
        // no final slash even where the folder given has one.
        EXPECT_EQ(fs::path(pdf).parent_path().string(), c.esperada);
        ASSERT_TRUE(fs::is_regular_file(pdf));
        const fs::path copia = artefatos / (std::string("danfse-") + c.nome + "-nfse.pdf");
        // Without overwrite_existing, copy_file would throw when an earlier run had left its copy
        // there.
        fs::copy_file(pdf, copia, fs::copy_options::overwrite_existing);
        // The final "-" sends the text to standard output, where Rodar picks it up.
        const auto texto = Rodar("pdftotext", {"-layout", copia.string(), "-"});
        ASSERT_EQ(texto.codigoSaida, 0) << texto.saida;
        EXPECT_NE(SemEspacos(texto.saida).find(r.Chave), std::string::npos) << texto.saida;
    }
}

// A CNPJ with letters in its root (the Receita's rule: each character its code minus 48).
constexpr const char* kCNPJAlfanumerico = "12ABC345000188";

TEST_F(Pdf, EmpresaDeCNPJAlfanumericoEmiteConsultaCancelaEImprimeNaProducaoRestrita) {
    // The check digits must hold, or a refusal further on could come from them. With A as 17, B as
    // 18 and C as 19, the first weighted sum is 355, remainder 3 by 11, digit 8; the second is
    // 289, again remainder 3, digit 8.
    ASSERT_TRUE(platform::ValidarCNPJ(kCNPJAlfanumerico));
    // Set before the note is saved, because the DPS identifier checked below carries this CNPJ.
    foundation::Config->SetCNPJ(kCNPJAlfanumerico);
    foundation::Config->SetNFAmbienteProducao(false);
    auto cfg = kovr_fakes::ConfigDoPki(kPki);
    cfg.producaoRestrita = true;
    kovr_fakes::NationalApi api(cfg);
    Gravar("FscNFSeXServicos.ini", kovr_fakes::ServicosIniNacional(api, std::to_string(CodMunicEmpresa)));
    InstalaSchemas();
    const std::int32_t servico = empresa_teste::ServicoDosItens();
    auto nota = empresa_teste::NotaGravada(servico);
    ASSERT_TRUE(nota);
    // Characters 10 to 24 of the identifier are the digit 2 followed by the 14 characters of the
    // CNPJ, letters kept.
    EXPECT_EQ(nota->GetIdDPS().substr(10, 15), std::string("2") + kCNPJAlfanumerico) << nota->GetIdDPS();
    workflow::TNFSeTools t;

    foundation::TRetornoNFSe r;
    ASSERT_TRUE(t.TransmitirDPS(nota, Cliente(), "SUPORTE MENSAL", r)) << r.Mensagem;
    ASSERT_EQ(api.Emitidas().size(), 1u);
    const auto emitida = api.Emitidas()[0];
    EXPECT_EQ(r.Veredito, foundation::TVereditoSefin::Autorizada) << r.Mensagem;
    EXPECT_EQ(r.Chave, emitida.chave);
    // In the access key the CNPJ takes characters 9 to 22.
    EXPECT_EQ(r.Chave.substr(9, 14), kCNPJAlfanumerico) << r.Chave;
    EXPECT_TRUE(workflow::ChaveNacionalDoEmitente(r.Chave, kCNPJAlfanumerico)) << r.Chave;
    for (const auto& q : api.Recebidas()) EXPECT_TRUE(q.falhas.empty()) << ::testing::PrintToString(q.falhas);
    ASSERT_TRUE(foundation::CriaNFSeModel()->gravaRetorno(nota->GetID(), r));

    foundation::TRetornoNFSe d;
    ASSERT_TRUE(t.ConsultarPorIdDPS(nota->GetIdDPS(), d)) << d.Mensagem;
    EXPECT_EQ(d.Chave, r.Chave);
    foundation::TRetornoNFSe k;
    ASSERT_TRUE(t.ConsultarPorChave(r.Chave, k)) << k.Mensagem;
    EXPECT_EQ(k.Chave, r.Chave);
    EXPECT_EQ(k.Veredito, foundation::TVereditoSefin::Autorizada) << k.Mensagem;

    // Printed: the PDF is named by the whole key, letters and all, and shows it.
    const std::string xml = foundation::CriaNFSeModel()->xmlNota(nota->GetID());
    std::string pdf, msg;
    ASSERT_TRUE(t.GerarPDF(xml, false, "", pdf, msg)) << msg;
    EXPECT_NE(fs::path(pdf).filename().string().find(r.Chave), std::string::npos) << pdf;
    const fs::path copia = PastaArtefatos() / "danfse-cnpj-alfanumerico-nfse.pdf";
    fs::copy_file(pdf, copia, fs::copy_options::overwrite_existing);
    const auto texto = Rodar("pdftotext", {"-layout", copia.string(), "-"});
    ASSERT_EQ(texto.codigoSaida, 0) << texto.saida;
    EXPECT_NE(SemEspacos(texto.saida).find(r.Chave), std::string::npos) << texto.saida;

    foundation::TRetornoNFSe c;
    // Comes after the queries and the printing, which expect the note still authorised.
    ASSERT_TRUE(t.CancelarNFSe(r.Chave, 1, "Erro na emissão", c)) << c.Mensagem;
    EXPECT_EQ(c.Veredito, foundation::TVereditoSefin::Cancelada) << c.Mensagem;
    EXPECT_TRUE(api.Emitidas()[0].cancelada);
    foundation::TRetornoNFSe q;
    ASSERT_TRUE(t.ConsultarCancelamento(r.Chave, q)) << q.Mensagem;
    EXPECT_EQ(q.Veredito, foundation::TVereditoSefin::Cancelada);
    // Repeated because the queries and the cancellation have added requests since the first check.
    // Here q is a received request and hides the query result of the same name.
    for (const auto& q : api.Recebidas()) EXPECT_TRUE(q.falhas.empty()) << ::testing::PrintToString(q.falhas);
}

TEST_F(Pdf, EmpresaDeCNPJAlfanumericoERecusadaEmProducaoAntesDeAssinar) {
    foundation::Config->SetCNPJ(kCNPJAlfanumerico);
    foundation::Config->SetNFAmbienteProducao(true);
    kovr_fakes::NationalApi api(kovr_fakes::ConfigDoPki(kPki));
    Gravar("FscNFSeXServicos.ini", kovr_fakes::ServicosIniNacional(api, std::to_string(CodMunicEmpresa)));
    InstalaSchemas();
    // Saving the note still works with this CNPJ; the refusal comes only when it is transmitted.
    auto nota = empresa_teste::NotaGravada(empresa_teste::ServicoDosItens());
    ASSERT_TRUE(nota);
    workflow::TNFSeTools t;
    foundation::TRetornoNFSe r;
    EXPECT_FALSE(t.TransmitirDPS(nota, Cliente(), "SUPORTE MENSAL", r));
    // The message shows the CNPJ punctuated, 12ABC345000188 as 12.ABC.345/0001-88, so the user can
    // recognise it.
    EXPECT_NE(r.Mensagem.find("CNPJ da empresa inválido neste ambiente: \"12.ABC.345/0001-88\" é um CNPJ "
                              "alfanumérico, e o leiaute de produção da Sefin Nacional só aceita CNPJ de 14 dígitos"),
              std::string::npos)
        << r.Mensagem;
    EXPECT_NE(r.Mensagem.find("configurações da empresa"), std::string::npos) << r.Mensagem;
    EXPECT_TRUE(api.Recebidas().empty()) << "nada sai para a Sefin";
    EXPECT_TRUE(api.Emitidas().empty());

    // A key or DPS identifier with letters is refused in production before any request.
    const std::string chave = "330455722" + std::string(kCNPJAlfanumerico) + "000000000000126120000000010";
    foundation::TRetornoNFSe k;
    EXPECT_FALSE(t.ConsultarPorChave(chave, k));
    EXPECT_NE(k.Mensagem.find("não aceita CNPJ alfanumérico"), std::string::npos) << k.Mensagem;
    // Still empty after both the transmission and the query.
    EXPECT_TRUE(api.Recebidas().empty());
}

}  // namespace
