/*
 * Links a report to its NFS-e component and gathers the provider and taker data to be printed. The
 * link is two-way: each side holds a pointer to the other, so linking, relinking and destruction
 * update both. Provider data and the PDF subfolder are taken from the first note in the
 * component's list, with the configured issuer filling gaps in the provider data. The print
 * operations here only raise, leaving the real work to a derived class.
 */
#include "danfse/FscNFSeXDANFSeClass.h"

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FscUtil.h"

namespace danfse {

using nfse_component::TFscNFSeX;

TFscNFSeXDANFSeClass::TFscNFSeXDANFSeClass() = default;

TFscNFSeXDANFSeClass::~TFscNFSeXDANFSeClass() {
    // The component is told to forget this report only if it still points here; it may have been
    // given another report since.
    if (fscNFSe_ && fscNFSe_->DANFSE() == this) fscNFSe_->Notification(this);
    fscNFSe_ = nullptr;
}

void TFscNFSeXDANFSeClass::SetFscNFSe(TFscNFSeX* componente) {
    if (componente == fscNFSe_) return;
    TFscNFSeX* antigo = fscNFSe_;
    // The new pointer is stored before either component is called. If SetDANFSE calls back into
    // this method, the equality test at the top then ends the exchange instead of recursing.
    fscNFSe_ = componente;
    // The old component forgets this report without calling back.
    if (antigo && antigo->DANFSE() == this) antigo->Notification(this);
    if (fscNFSe_ && fscNFSe_->DANFSE() != this) fscNFSe_->SetDANFSE(this);
}

TFscNFSeX& TFscNFSeXDANFSeClass::ExigirComponente() const {
    if (!fscNFSe_) throw platform::EFscException("Componente FscNFSe não associado.");
    return *fscNFSe_;
}

std::string TFscNFSeXDANFSeClass::AplicarSeparadorPathPDF(const std::string& pasta) {
    // Without a component or a note there is nothing to build subfolders from, so the folder
    // returns unchanged; this also guards Items(0) below.
    if (!fscNFSe_ || fscNFSe_->NotasFiscais().Count() == 0) return pasta;
    auto& arq = fscNFSe_->Configuracoes().Arquivos();
    const auto& nota = fscNFSe_->NotasFiscais().Items(0).NFSe;
    // Files are grouped by the note's emission date or by today's date, as the component's file
    // settings say.
    const platform::TDateTime data = arq.EmissaoPathNFSe ? nota.DataEmissao : platform::Now();
    return arq.MontarPath(pasta, arq.AdicionarLiteral ? "NFSe" : "",
                          platform::OnlyAlphaNum(nota.Prestador.Identificacao.CNPJCPF),
                          platform::OnlyNumber(nota.Prestador.Identificacao.InscricaoEstadual), data, "");
}

namespace {
// Returns a reference to one of its arguments, so neither may be a temporary if the result is
// kept; the callers below copy it at once.
const std::string& Ou(const std::string& daNota, const std::string& configurado) {
    return daNota.empty() ? configurado : daNota;
}
void SeHouver(std::string& destino, const std::string& valor) {
    if (!valor.empty()) destino = valor;
}
}  // namespace

// Each field is chosen on its own, so a note with a street but no number prints its street with
// the issuer's number. Values set earlier in these fields are overwritten, even by an empty text
// when both sources are blank; Prestador.Logo is the one field left alone.
void TFscNFSeXDANFSeClass::PreencherDadosPrestador() {
    auto& c = ExigirComponente();
    const auto& p = c.NotasFiscais().Items(0).NFSe.Prestador;
    const auto& em = c.Configuracoes().Geral().Emitente;
    const auto& de = em.DadosEmitente;
    Prestador.RazaoSocial = Ou(p.RazaoSocial, em.RazSocial);
    Prestador.CNPJ = Ou(p.Identificacao.CNPJCPF, em.CNPJ);
    Prestador.InscricaoMunicipal = Ou(p.Identificacao.InscricaoMunicipal, em.InscMun);
    Prestador.InscricaoEstadual = Ou(p.Identificacao.InscricaoEstadual, de.InscricaoEstadual);
    Prestador.NomeFantasia = Ou(p.NomeFantasia, de.NomeFantasia);
    Prestador.Endereco = Ou(p.Endereco.Logradouro, de.Endereco);
    Prestador.Numero = Ou(p.Endereco.Numero, de.Numero);
    Prestador.Complemento = Ou(p.Endereco.Complemento, de.Complemento);
    Prestador.Bairro = Ou(p.Endereco.Bairro, de.Bairro);
    Prestador.CEP = Ou(p.Endereco.CEP, de.CEP);
    Prestador.UF = Ou(p.Endereco.UF, de.UF);
    Prestador.Municipio = Ou(p.Endereco.xMunicipio, de.Municipio);
    Prestador.CodigoMunicipio = Ou(p.Endereco.CodigoMunicipio, de.CodigoMunicipio);
    Prestador.Fone = Ou(p.Contato.Telefone, de.Telefone);
    Prestador.EMail = Ou(p.Contato.Email, de.Email);
}

// Unlike the provider data, a blank in the note does not erase: a phone set by the caller still
// prints when the note has none.
void TFscNFSeXDANFSeClass::PreencherDadosTomador(const nfse_model::TNFSe& nota) {
    const auto& t = nota.Tomador;
    SeHouver(Tomador.InscricaoEstadual, t.Identificacao.InscricaoEstadual);
    SeHouver(Tomador.InscricaoMunicipal, t.Identificacao.InscricaoMunicipal);
    SeHouver(Tomador.Endereco, t.Endereco.Logradouro);
    SeHouver(Tomador.Complemento, t.Endereco.Complemento);
    SeHouver(Tomador.Fone, t.Contato.Telefone);
    SeHouver(Tomador.Email, t.Contato.Email);
}

void TFscNFSeXDANFSeClass::PreencherDadosTomadorNota(int indice) {
    PreencherDadosTomador(ExigirComponente().NotasFiscais().Items(indice).NFSe);
}

// The note is ignored in these four; the message is just the operation's name, which tells which
// call reached the base class.
void TFscNFSeXDANFSeClass::VisualizarDANFSe(nfse_model::TNFSe*) { throw platform::EFscException("VisualizarDANFSe"); }
void TFscNFSeXDANFSeClass::ImprimirDANFSe(nfse_model::TNFSe*) { throw platform::EFscException("ImprimirDANFSe"); }
void TFscNFSeXDANFSeClass::ImprimirDANFSePDF(nfse_model::TNFSe*) { throw platform::EFscException("ImprimirDANFSePDF"); }
void TFscNFSeXDANFSeClass::ImprimirDANFSePDF(std::ostream&, nfse_model::TNFSe*) {
    throw platform::EFscException("ImprimirDANFSePDF");
}

}  // namespace danfse
