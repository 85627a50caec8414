/*
 * Drives a service note from draft through transmission, query and cancellation to print, export,
 * import and e-mail, and holds the file and text helpers other controllers share. An operation
 * reads the note from a model, checks its state, and does the slow part inside ExecutaTroca or
 * under TCarregando. Replies of the Sefin are stored on the worker before a dialog reports them.
 * When the service claims to hold a DPS already, ProcuraDPS finds out whose it is, and the caller
 * turns that finding into the note's stored state.
 */
#include "workflow/controller_nfse.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/AppFolder.h"
#include "foundation/KovrConfig.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/KovrSituacao.h"
#include "foundation/KovrTools.h"
#include "foundation/KovrTrabalho.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"
#include "workflow/KovrNFSe.h"
#include "workflow/KovrServicosExternos.h"
#include "workflow/controller_comum.h"

namespace workflow {

namespace fs = std::filesystem;
using namespace foundation;

// --- Files --------------------------------------------------------------------------

std::string NomeSeguro(const std::string& Texto) {
    // Characters outside the list are dropped, not replaced, so different texts can give the same
    // name. "../a b.xml" becomes "..ab.xml": without the slash it can no longer climb out of its
    // folder. Accented letters vanish too, as their UTF-8 bytes are above the ASCII ranges.
    std::string r;
    for (unsigned char c : Texto)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '-')
            r += static_cast<char>(c);
    // An empty result, or one of dots alone such as "..", would name a folder or nothing at all,
    // so it becomes "_".
    if (r.find_first_not_of('.') == std::string::npos) r = "_";
    return r;
}

namespace {

// The bytes of Escreve go to a temporary file beside the destination, which replaces the
// destination only once complete and flushed.
template <typename F>
void GravaViaTemporario(const std::string& Pasta, const std::string& Nome, F&& Escreve) {
    // The temporary file has to lie in the destination's own folder: rename replaces a file in one
    // step only within a single file system. Readers then see either the old content or the
    // complete new one.
    const std::string pasta = PastaComBarra(Pasta);
    const std::string destino = pasta + Nome;
    // mkstemp writes the final name over the six X characters of this very string, which is why it
    // is not const and why rename and unlink use it afterwards.
    std::string modelo = pasta + "." + Nome + ".XXXXXX";
    // mkstemp creates the file readable by its owner alone, so fchmod widens the mode afterwards.
    const int fd = ::mkstemp(modelo.data());
    if (fd < 0)
        throw platform::EFscException("Não foi possível criar o arquivo \"" + destino +
                                      "\": " + platform::DescreveErroSistema(errno) + ".");
    ::fchmod(fd, 0644);
    int erro = 0;
    bool ok = Escreve(fd);
    // errno is saved at once, because the fsync and close that follow can overwrite it. The later
    // steps run their checks with "&& ok" so that the first failure is the one reported.
    if (!ok) erro = errno;
    // Flushing comes before the rename: otherwise a crash could leave the final name on a file
    // whose bytes never reached the disk. close is called even after a failure, so the descriptor
    // does not leak.
    if (::fsync(fd) != 0 && ok) ok = false, erro = errno;
    if (::close(fd) != 0 && ok) ok = false, erro = errno;
    if (ok && ::rename(modelo.c_str(), destino.c_str()) != 0) ok = false, erro = errno;
    // On failure the temporary file goes away and a destination that existed before keeps its old
    // content.
    if (!ok) {
        ::unlink(modelo.c_str());
        throw platform::EFscException("Não foi possível gravar o arquivo \"" + destino + "\"" +
                                      (erro ? ": " + platform::DescreveErroSistema(erro) : std::string()) + ".");
    }
}

}  // namespace

// Throws EFscException when the file can't be created or written; callers that prefer a message
// catch it.
void GravaArquivoSeguro(const std::string& Pasta, const std::string& Nome, const std::string& Conteudo) {
    GravaViaTemporario(Pasta, Nome,
                       [&](int fd) { return platform::EscreveTudo(fd, Conteudo.data(), Conteudo.size()); });
}

void CopiaArquivoSeguro(const std::string& Origem, const std::string& Pasta, const std::string& Nome) {
    // The source is opened before anything is created, so an unreadable one leaves no trace in the
    // target folder.
    std::ifstream in(Origem, std::ios::binary);
    if (!in) throw platform::EFscException("Não foi possível ler o arquivo \"" + Origem + "\".");
    GravaViaTemporario(Pasta, Nome, [&](int fd) {
        // Copies in blocks of 1 MiB. A file of 2.5 MiB takes three reads; the third delivers half
        // a block and sets the end-of-file state, so its bytes are written first and the loop then
        // ends.
        std::vector<char> buf(1 << 20);
        while (in) {
            in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
            const auto n = static_cast<std::size_t>(in.gcount());
            if (n > 0 && !platform::EscreveTudo(fd, buf.data(), n)) return false;
        }
        // The loop also ends on a read error, and only reaching the end of the source counts as
        // success. Otherwise a truncated copy would be renamed into place.
        return in.eof();
    });
}

// Does not throw when the folder can't be made: pasta_ stays empty, which the users of the class
// find out through Criada before they write anything.
TPastaTemporaria::TPastaTemporaria(const std::string& Prefixo) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec || base.empty()) base = "/tmp";
    modelo_ = (base / (Prefixo + "XXXXXX")).string();
    // mkdtemp changes its argument, so it gets a copy and modelo_ keeps the pattern for the error
    // messages.
    std::string t = modelo_;
    if (::mkdtemp(t.data()) != nullptr) pasta_ = PastaComBarra(t);  // mkdtemp makes it 0700
}

// An empty pasta_ means there is no folder to remove. The error_code form keeps a failed removal
// from throwing out of the destructor.
TPastaTemporaria::~TPastaTemporaria() {
    if (pasta_.empty()) return;
    std::error_code ec;
    fs::remove_all(pasta_, ec);
}

// --- Shared helpers -------------------------------------------------------------------

std::string PastaComBarra(const std::string& Pasta) {
    // Turns "C:\notas" into "C:/notas/", and leaves "/x/" as it is. An empty text becomes "/", the
    // root folder, so a caller for whom empty means "not set" has to test that first, as
    // ExportacaoAutomatica does.
    std::string p = Pasta;
    for (auto& c : p)
        if (c == '\\') c = '/';
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

std::string Linhas(const std::vector<std::string>& Partes) {
    std::string r;
    // The separator goes between parts and not after the last. An empty part therefore makes a
    // blank line: {"a", "", "b"} gives "a", an empty line and "b".
    for (std::size_t i = 0; i < Partes.size(); ++i) {
        if (i) r += "\r\n";
        r += Partes[i];
    }
    return r;
}

// Returns a reference to the shared object, so callers do not test for null.
IKovr& K() {
    if (!Kovr) CriaKovr();
    return *Kovr;
}

void ExecutaTroca(const std::string& Texto, const std::function<void()>& Trabalho) {
    Dialogos()->ExecutaOcupado(Texto, Trabalho);
}

TCarregando::TCarregando(const std::string& Texto) { Dialogos()->MostraCarregando(true, Texto); }
TCarregando::~TCarregando() {
    // A destructor that runs while an exception is passing would end the program if it threw
    // another one, so a failure to hide the panel is swallowed.
    try {
        Dialogos()->MostraCarregando(false, {});
    } catch (...) {
    }
}

// Counts the bytes that start a character: "ação" has 6 bytes, 2 of them continuations, and counts
// as 4. The limits on the cancellation reason are measured this way.
std::size_t ContaCaracteres(const std::string& Texto) {
    std::size_t n = 0;
    for (unsigned char c : Texto)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// --- Set-up and screens ---------------------------------------------------------------

void TNFSeController::AbrirLista() { Dialogos()->AbreTela(TPagina::NFSe, id_, TAcao::Nenhuma); }

// Uses the id and action set before, so acao and id have to be called first; without them the
// screen opens with the fields' initial values.
void TNFSeController::AbrirCadastro() { Dialogos()->AbreTela(TPagina::NFSeCadastro, id_, acao_); }

INFSeController& TNFSeController::acao(TAcao Acao) {
    acao_ = Acao;
    return *this;
}

INFSeController& TNFSeController::id(int ID) {
    id_ = ID;
    return *this;
}

// The controller shares ownership of the note with the screen, so edits made there before Salvar
// or SalvarNovo are seen by the save.
INFSeController& TNFSeController::entidade(std::shared_ptr<INFSe> NFSe) {
    entidade_ = std::move(NFSe);
    return *this;
}

// Transmitir runs this callback on the calling thread after the reply was stored and before its
// message boxes, so the screen behind them shows the new state.
INFSeController& TNFSeController::aoGravar(std::function<void()> Mostra) {
    aoGravar_ = std::move(Mostra);
    return *this;
}

// --- Transmission, query and cancellation -----------------------------------------------

namespace {
const char* const kEmissao = "Emissão da NFS-e";
const char* const kConsulta = "Consulta da NFS-e";
const char* const kCancelamento = "Cancelamento da NFS-e";

// A missing row can come back as an object with id 0 as well as a null pointer, and both count as
// not found.
bool Encontrada(const std::shared_ptr<INFSe>& n) { return n && n->GetID() != 0; }

// A refusal made on this machine: nothing reached the Sefin, and the user learns what to
// mend before sending again.
std::string MensagemNaoEnviada(const TRetornoNFSe& r, bool Devolvida) {
    // Devolvida chooses the closing line: either the reserved number went back unused, or the next
    // transmission takes another.
    const std::string& Mensagem = r.Mensagem;
    std::string conserto =
        "Corrija o que a mensagem aponta (na nota, no cliente, no serviço ou em Configurações) e "
        "transmita de novo.";
    // The first letter is left out of the search so that "Certificado" and "certificado" both
    // match. The advice then points to the certificate instead of the note's data.
    if (r.TemCodigo("X801") || Mensagem.find("ertificado") != std::string::npos)
        conserto = "Confira o certificado digital e a senha dele em Configurações, aba Fiscal, e transmita de novo.";
    return Linhas(
        {"A nota não foi enviada: o programa a recusou antes de mandá-la à Sefin, que não a recebeu.", "", Mensagem, "",
         conserto,
         Devolvida ? "O número da DPS não foi usado." : "Ao transmitir de novo, a nota leva outro número da DPS."});
}
const std::vector<std::string> kNumeroDeOutroSistema{
    "", "Esse número de DPS já foi usado por outro sistema (por exemplo, o da prefeitura).",
    "Em Configurações, aba NFS-e, aumente o Próximo número da DPS para depois do último que",
    "a prefeitura usou, e transmita de novo."};

// The stored note other than ID that holds the key, when it is not of ID's DPS (a row of the
// same DPS is merged into the note when the result is stored); 0 when there is none.
std::int32_t OutraNotaComChave(std::int32_t ID, const std::string& Chave) {
    // Guards against one key being stored on two unrelated notes. An empty key cannot clash with
    // anything.
    if (platform::Trim(Chave).empty()) return 0;
    auto model = CriaNFSeModel();
    const std::int32_t outra = model->idPorChave(Chave);
    if (outra == 0 || outra == ID) return 0;
    const std::string dps = platform::Trim(model->find(ID)->GetIdDPS());
    // The empty test matters: without it, two notes that both lack a DPS identifier would compare
    // equal and a real clash would go unreported.
    if (!dps.empty() && platform::Trim(model->find(outra)->GetIdDPS()) == dps) return 0;
    return outra;
}

// Describes the other note by what it has: the id is given in any case, the DPS and NFS-e numbers
// only when they are stored.
std::string ChaveEmOutraNota(std::int32_t Outra, const std::string& Chave) {
    auto n = CriaNFSeModel()->find(Outra);
    std::string qual = "nota de ID " + std::to_string(Outra);
    if (n->GetNumeroDPS() > 0) qual += " (DPS nº " + std::to_string(n->GetNumeroDPS()) + ")";
    if (!platform::Trim(n->GetNumeroNFSe()).empty()) qual += ", NFS-e nº " + platform::Trim(n->GetNumeroNFSe());
    return Linhas({"A chave de acesso " + Chave + " já está gravada na " + qual + ".",
                   "Nada foi gravado nesta nota. Confira as duas notas antes de qualquer outra operação."});
}

// What the Sefin holds under a note's DPS identifier, asked by the DPS route and then by the
// key it gave.
struct TDPSNaSefin {
    enum class T {
        SemResposta,    // nothing certain came back
        NaoEsta,        // the service's own answer: the DPS is not there
        DaNota,         // the note's own NFS-e (in Nfse)
        OutraNaMesmaDPS,  // an NFS-e of this DPS identifier that is not the note's
        NaoEra,         // a reply that was not about this note
        NaoConferida,   // an NFS-e that could not be read or checked: nothing certain
        ChaveEmOutra    // the note's own NFS-e, whose key another stored note holds
    };
    T Tipo = T::SemResposta;
    TRetornoNFSe Dps, Nfse;
    std::string Motivo;  // why it is not the note's; for its own, what else differs
    std::int32_t Outra = 0;
};

// Asks and judges but stores nothing; the callers decide what the finding does to the note. Tipo
// starts as SemResposta, so each early return that leaves it alone means that nothing certain is
// known.
TDPSNaSefin ProcuraDPS(INFSeTools& Tools, const INFSe& Nota) {
    TDPSNaSefin r;
    using T = TDPSNaSefin::T;
    Tools.ConsultarPorIdDPS(platform::Trim(Nota.GetIdDPS()), r.Dps);
    // A refusal is the one reply that proves absence. A time-out or another unclear reply must not
    // be read as "not there", since the note might then be issued twice.
    if (r.Dps.Veredito == TVereditoSefin::Recusada) {
        r.Tipo = T::NaoEsta;
        return r;
    }
    if (r.Dps.Veredito != TVereditoSefin::Autorizada) return r;
    if (!Tools.ConsultarPorChave(r.Dps.Chave, r.Nfse)) {
        // Without the NFS-e nothing shows the key is this note's, unless a row of the same
        // DPS (an import of it) holds that key with its XML.
        const std::string motivo = r.Nfse.Mensagem;
        auto model = CriaNFSeModel();
        const std::int32_t outra = model->idPorChave(r.Dps.Chave);
        const std::string xml = outra ? model->xmlNota(outra) : std::string();
        // Each test rules out a row that proves nothing: no row with the key, the note itself, a
        // row without its XML, or one of another DPS. The reason of the failed query is then
        // handed on.
        if (outra == 0 || outra == Nota.GetID() || xml.empty() ||
            platform::Trim(model->find(outra)->GetIdDPS()) != platform::Trim(Nota.GetIdDPS())) {
            r.Motivo = motivo;
            return r;
        }
        // Rebuilds the reply the service would have given, out of the stored row, so that the
        // comparison below handles both sources alike. The date comes from the DPS reply.
        r.Nfse = TRetornoNFSe();
        r.Nfse.Sucesso = true;
        r.Nfse.Chave = r.Dps.Chave;
        r.Nfse.Xml = xml;
        r.Nfse.Numero = model->find(outra)->GetNumeroNFSe();
        r.Nfse.Data = r.Dps.Data;
    }
    // The comparison also fills Motivo. For the note's own NFS-e it may still hold differences,
    // which Diferencas later shows to the user.
    switch (Tools.ConfereNFSe(r.Nfse.Xml, r.Dps.Chave, Nota, r.Motivo)) {
        case TConferenciaNFSe::DaNota:
            r.Tipo = T::DaNota;
            // Looked at only after the NFS-e proved to be the note's own; for a foreign one the
            // key's owner does not matter.
            r.Outra = OutraNotaComChave(Nota.GetID(), r.Nfse.Chave);
            if (r.Outra) r.Tipo = T::ChaveEmOutra;
            break;
        case TConferenciaNFSe::OutraNaMesmaDPS:
            r.Tipo = T::OutraNaMesmaDPS;
            break;
        case TConferenciaNFSe::NaoEDaNota:
            r.Tipo = T::NaoEra;
            break;
        case TConferenciaNFSe::NaoConferida:
            r.Tipo = T::NaoConferida;
            break;
    }
    return r;
}

// The lines of the differences between the note and its NFS-e, for a note edited since it went.
std::vector<std::string> Diferencas(const std::string& Motivo) {
    // Without differences there are no lines at all, so callers can append the result without a
    // test.
    if (Motivo.empty()) return {};
    std::vector<std::string> l{"",
                               "A NFS-e traz o que foi enviado à Sefin naquela transmissão; a nota foi alterada "
                               "depois dela:"};
    std::stringstream ss(Motivo);
    // getline cuts at LF, which leaves the CR of a CR LF pair at the end of the line to be
    // removed. Blank lines are skipped: "a", an empty line and "b" give "- a" and "- b".
    for (std::string linha; std::getline(ss, linha);) {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        if (!linha.empty()) l.push_back("- " + linha);
    }
    l.push_back("Vale o que a Sefin emitiu. Para corrigir, cancele esta NFS-e ou emita uma substituta.");
    return l;
}

}  // namespace

bool TNFSeController::VerificaCliente(const INFSe& NFSe, std::shared_ptr<ICliente>& Cliente) {
    // Cleared first, so a null client together with a true result means a note that needs no
    // registered client. False means the user has already been told.
    Cliente.reset();
    // 0: no taker; 1: the walk-in client of the schema.
    if (NFSe.GetIdCliente() < 2) return true;
    auto c = CriaClienteModel()->find(NFSe.GetIdCliente());
    if (!c || c->GetID() == 0) {
        K().Aviso(kEmissao, "O cliente desta nota foi excluído do cadastro. Edite a nota e escolha outro.");
        return false;
    }
    Cliente = c;
    return true;
}

// Checks the note, reserves its DPS number, sends and stores on the worker, and then reports by
// the state found in the database. The order protects against double issue: the number is reserved
// before sending, and an unclear answer leaves the note waiting instead of free to be sent anew.
bool TNFSeController::Transmitir(int ID) {
    auto nota = CriaNFSeModel()->find(ID);
    if (!Encontrada(nota)) {
        K().Aviso(kEmissao, "NFS-e não encontrada!");
        return false;
    }
    const auto situacao = SituacaoNFSe(nota->GetSituacao());
    // The messages below tell why a state bars transmission. A note waiting for confirmation must
    // be queried, as sending it again could issue a second one.
    if (!PodeTransmitir(nota->GetSituacao())) {
        if (situacao == TSituacaoNFSe::Transmitindo)
            K().Aviso(kEmissao, "Esta nota já foi transmitida e está aguardando confirmação. Use o Consultar.");
        else if (situacao == TSituacaoNFSe::Autorizada)
            K().Aviso(kEmissao, "Esta nota já está autorizada.");
        else if (situacao == TSituacaoNFSe::Cancelada)
            K().Aviso(kEmissao, "Esta nota está cancelada.");
        else
            K().Aviso(kEmissao, "A nota mudou de situação. Atualize a lista.");
        return false;
    }
    std::shared_ptr<ICliente> cliente;
    if (!VerificaCliente(*nota, cliente)) return false;
    const std::string servico = CriaNFSeItemModel()->descricaoItens(ID, nota->GetDiscriminacao());
    auto tools = CriaNFSeTools();
    // Returns the problems as text, empty when there are none. It runs before the reservation, so
    // a note with mistakes does not take a number.
    const std::string problemas = tools->Validar(nota, cliente, servico);
    if (!problemas.empty()) {
        K().Aviso(kEmissao, Linhas({"A nota não pode ser transmitida:", "", problemas}));
        return false;
    }
    // The number is taken and the note moved to state 1 before anything leaves; the DPS is
    // made of the note as the reservation read it. A DPS signed at once is committed in the
    // reservation's own transaction; one that waits for a token's PIN is signed after the
    // reservation committed, so that the wait never holds the counter.
    std::shared_ptr<INFSe> reservada;
    std::unique_ptr<IReservaDPS> aberta;
    // The two paths give different things: abreReservaDPS returns a reservation still open, whose
    // presence is the success, while reservaDPS returns a plain bool and leaves aberta null. The
    // null test on aberta later tells them apart.
    const bool reservou = tools->AssinaSemEspera()
                              ? static_cast<bool>(aberta = CriaNFSeModel()->abreReservaDPS(ID, reservada))
                              : CriaNFSeModel()->reservaDPS(ID, reservada);
    // The state was checked earlier on a separate read, so the reservation can still fail when
    // something else changed the note in between.
    if (!reservou || !reservada) {
        K().Aviso(kEmissao, "A nota mudou de situação. Atualize a lista.");
        return false;
    }
    // The note as it was before the reservation is kept, because devolveDPS needs it when the
    // number goes back. From here on nota is the reserved one, with its new number.
    const auto anterior = nota;
    nota = std::move(reservada);
    TRetornoNFSe r;
    bool resultado = false;
    bool devolvida = false;
    // The reply is stored on the worker as soon as it arrived, before anything comes back here.
    std::int32_t outra = 0;
    // A refusal because the service has a DPS of this identifier (E0014): it may be this
    // note's own, sent before without an answer that came back. What it holds is looked up
    // before anything is stored, so the note never waits in a state that takes a new number.
    bool duplicada = false;
    // A DPS this note had already sent (kept before an earlier transmission): the service's
    // E0014 is then its own DPS, and only an NFS-e of another DPS under the number says
    // otherwise. While the service's own query lags behind it, the note waits with its number.
    bool jaEnviada = false, aguardaAConsulta = false, mantemDPS = false;
    TDPSNaSefin existente;
    // The lambda works on this function's locals by reference, which holds because ExecutaTroca
    // does not return before the work has ended.
    ExecutaTroca("Transmitindo a NFS-e para a Sefin Nacional...", [&] {
        resultado = aberta ? tools->TransmitirReservada(nota, cliente, servico, *aberta, r)
                           : tools->TransmitirDPS(nota, cliente, servico, r);
        // A DPS that never left this machine cannot be at the Sefin: its number goes back (a
        // reservation never committed leaves nothing to give back).
        if (r.NaoEnviada && aberta && !aberta->Guardada()) {
            // A reservation that was never committed is simply undone. A committed one goes to the
            // other branch, where devolveDPS has to reverse it in the database and may fail, which
            // devolvida records.
            aberta->Desfaz(r.Mensagem);
            devolvida = true;
        } else if (r.NaoEnviada) {
            devolvida = CriaNFSeModel()->devolveDPS(ID, *anterior, nota->GetNumeroDPS(), r.Mensagem);
        }
        // Let go here, on the worker, before the calls below store anything about the note.
        aberta.reset();
        if (resultado && (outra = OutraNotaComChave(ID, r.Chave)) != 0) {
            // The note's own NFS-e whose key another note holds: nothing of it is stored.
            r.Mensagem = ChaveEmOutraNota(outra, r.Chave);
            // Turned into "no answer" and emptied of key, XML and number, so the note is left
            // waiting for a query and the other note's key is not written to it.
            r.Veredito = TVereditoSefin::SemResposta;
            r.Sucesso = resultado = false;
            r.Chave.clear();
            r.Xml.clear();
            r.Numero.clear();
        }
        // What is stored may differ from what the service said: gravar is adjusted below, while r
        // keeps the original reply for the dialogs.
        TRetornoNFSe gravar = r;
        const bool recusada = !r.NaoEnviada && r.Veredito == TVereditoSefin::Recusada;
        duplicada = recusada && r.TemCodigo("E0014");
        // The transmission just made counts as one, so more than one kept DPS under this
        // identifier shows that an earlier request went out.
        jaEnviada = recusada && CriaNFSeModel()->dpsEnviadas(ID, platform::Trim(nota->GetIdDPS())).size() > 1;
        using T = TDPSNaSefin::T;
        if (duplicada) {
            existente = ProcuraDPS(*tools, *nota);
            // For a DPS sent before, "not there" or silence after E0014 means that the query lags
            // behind the registration. A first transmission that meets the same findings does not
            // qualify and stays with the branches below.
            aguardaAConsulta = jaEnviada && (existente.Tipo == T::NaoEsta || existente.Tipo == T::SemResposta);
            if (aguardaAConsulta) {
                gravar.Veredito = TVereditoSefin::SemResposta;
                gravar.Mensagem = "A Sefin já tem a DPS desta nota (enviada antes); a NFS-e virá pelo Consultar.\r\n" +
                                  r.Mensagem;
            } else if (existente.Tipo == T::DaNota) {
                // The reply of the query replaces the refusal, so key, XML and number of the
                // existing NFS-e are stored and the call counts as a success.
                gravar = existente.Nfse;
                gravar.Veredito = TVereditoSefin::Autorizada;
                gravar.Mensagem =
                    "A Sefin já tinha autorizado esta nota (DPS nº " + std::to_string(nota->GetNumeroDPS()) + ").";
                resultado = true;
            } else if (existente.Tipo != T::NaoEsta && existente.Tipo != T::OutraNaMesmaDPS) {
                // What is under the identifier is not known: the note waits for a query.
                gravar.Veredito = TVereditoSefin::SemResposta;
            }
        }
        // A DPS sent again and refused keeps its number: the earlier request may still be at
        // the service. Only another DPS's NFS-e under the number frees it.
        mantemDPS = jaEnviada && gravar.Veredito == TVereditoSefin::Recusada &&
                    !(duplicada && existente.Tipo == T::OutraNaMesmaDPS);
        // For example, a note sent twice whose second try is refused for a wrong field keeps its
        // number. If that second try met E0014 and the NFS-e found belongs to another DPS, the
        // number is let go.
        gravar.MesmaDPS = mantemDPS;
        // Skipped when the number went back, since the note has then been put back already and a
        // stored refusal would overwrite that.
        if (!devolvida) CriaNFSeModel()->gravaRetorno(ID, gravar);
    });
    // What was stored is shown first: the message and the DANFSe (drawn on this thread, which
    // paints nothing meanwhile) come after it.
    if (aoGravar_) aoGravar_();
    // Nothing reached the service, so neither the stored state nor the duplicate lookup has
    // anything to add, and the report ends here.
    if (r.NaoEnviada) {
        K().Erro(kEmissao, MensagemNaoEnviada(r, devolvida));
        return false;
    }
    // Read again, because the stored state decides what the user is told. Going by r alone would
    // be misleading: a refusal may have been stored as an authorization or as waiting.
    const auto gravada = CriaNFSeModel()->find(ID);
    const auto estado = SituacaoNFSe(gravada->GetSituacao());
    using T = TDPSNaSefin::T;
    if (estado == TSituacaoNFSe::Autorizada) {
        if (duplicada) {
            std::vector<std::string> l{"A Sefin já tinha autorizado esta nota: ela foi enviada antes, e a resposta "
                                       "não tinha chegado.",
                                       "A NFS-e nº " + gravada->GetNumeroNFSe() + " foi gravada na nota."};
            const auto d = Diferencas(existente.Motivo);
            l.insert(l.end(), d.begin(), d.end());
            K().Aviso(kEmissao, Linhas(l));
        }
        // Both need the key and XML just stored. They come after the notice about the duplicate,
        // so the user knows which note is being shown.
        ExportacaoAutomatica(ID);
        Imprimir(ID);
    } else if (estado == TSituacaoNFSe::Transmitindo) {
        std::vector<std::string> l{"Não foi possível confirmar se a Sefin recebeu a nota.", "", r.Mensagem};
        // The general text would say that receipt is uncertain, but here the service has confirmed
        // the DPS, so the lines are replaced. The finding's own reason is added, or failing that
        // the message of the DPS query.
        if (aguardaAConsulta) {
            l = {"A Sefin respondeu que já tem a DPS nº " + std::to_string(nota->GetNumeroDPS()) +
                     " desta nota, enviada antes, mas a consulta da Sefin ainda não mostra a NFS-e dela.",
                 "", r.Mensagem};
            if (!existente.Motivo.empty()) l.insert(l.end(), {"", existente.Motivo});
            else if (existente.Tipo == T::SemResposta && !existente.Dps.Mensagem.empty())
                l.insert(l.end(), {"", existente.Dps.Mensagem});
            l.insert(l.end(), {"", "A nota continua aguardando a Sefin, com o mesmo número da DPS.",
                               "NÃO transmita de novo: use o Consultar daqui a pouco para trazer a NFS-e."});
            K().Erro(kEmissao, Linhas(l));
            return resultado;
        }
        // Here it is unknown whose NFS-e lies under the number. Each finding brings its own
        // explanation, and the warning not to transmit again follows in all of them.
        if (duplicada) {
            l = {"A Sefin respondeu que já tem uma DPS com este número, e não foi possível conferir se é esta nota.",
                 "", r.Mensagem};
            if (existente.Tipo == T::ChaveEmOutra)
                l.insert(l.end(), {"", ChaveEmOutraNota(existente.Outra, existente.Nfse.Chave)});
            else if (existente.Tipo == T::NaoEra)
                l.insert(l.end(), {"", RespostaDeOutraNota(existente.Motivo)});
            else if (existente.Tipo == T::NaoConferida)
                l.insert(l.end(), {"", RespostaNaoConferida(existente.Motivo)});
            else if (!existente.Motivo.empty())
                l.insert(l.end(), {"", existente.Motivo});
        }
        l.insert(l.end(), {"", "NÃO transmita de novo: use o Consultar daqui a pouco."});
        K().Erro(kEmissao, Linhas(l));
    } else {
        // The service's own message comes first. What follows depends on why: a number used by
        // another system needs a new number, and a kept DPS needs the data mended and the same
        // number again.
        std::vector<std::string> l{"A nota foi rejeitada:", "", r.Mensagem};
        if (duplicada) {
            if (existente.Tipo == T::OutraNaMesmaDPS) {
                l.insert(l.end(), {"", "A NFS-e que a Sefin tem com este número não é desta nota:"});
                std::stringstream ss(existente.Motivo);
                for (std::string linha; std::getline(ss, linha);)
                    if (!linha.empty()) l.push_back("- " + linha);
            }
            l.insert(l.end(), kNumeroDeOutroSistema.begin(), kNumeroDeOutroSistema.end());
        }
        if (mantemDPS)
            l.insert(l.end(), {"", "Corrija o que a mensagem aponta e transmita de novo: a nota vai com o mesmo número "
                                   "da DPS (nº " + std::to_string(nota->GetNumeroDPS()) +
                                   "), porque um envio anterior dela pode ter chegado à Sefin."});
        K().Erro(kEmissao, Linhas(l));
    }
    return resultado;
}

// Has two routes: a note still waiting for an answer is looked up by its DPS identifier, one with
// a key by that key. On the first route the result is true whatever was found, as ConsultarDPS
// reports by itself.
bool TNFSeController::ConsultarNFSe(int ID) {
    auto nota = CriaNFSeModel()->find(ID);
    if (!Encontrada(nota)) {
        K().Aviso(kConsulta, "NFS-e não encontrada!");
        return false;
    }
    if (ConsultaPorIdDPS(nota->GetSituacao())) {
        ConsultarDPS(*nota);
        return true;
    }
    const std::string chave = nota->GetChave();
    if (platform::Trim(chave).empty()) {
        K().Aviso(kConsulta, "Esta nota ainda não foi autorizada: não há o que consultar.");
        return false;
    }
    TRetornoNFSe r, c;
    bool achou = false, cancelada = false, descancelada = false, divergente = false;
    std::string motivo;
    // Taken before the exchange and handed to gravaConsulta, so storing a fresh XML leaves the
    // state where it was.
    const int situacao = nota->GetSituacao();
    ExecutaTroca("Consultando a NFS-e na Sefin Nacional...", [&] {
        auto tools = CriaNFSeTools();
        achou = tools->ConsultarPorChave(chave, r);
        // Only the note's own NFS-e is stored on it: the one of its key, issuer and DPS.
        const auto conferencia =
            achou ? tools->ConfereNFSe(r.Xml, chave, *nota, motivo, false) : TConferenciaNFSe::DaNota;
        // When the key query failed, conferencia was set to DaNota so that this block is passed
        // over and the cancellation is still looked up. A reply that arrived but isn't this note's
        // stops everything, and nothing is stored.
        if (conferencia != TConferenciaNFSe::DaNota) {
            achou = false;
            r.Mensagem = RespostaNaoAceita(conferencia, motivo);
            return;
        }
        if (achou) {
            // The query never changes the state by itself.
            r.Mensagem = "Nota consultada na Sefin.";
            CriaNFSeModel()->gravaConsulta(ID, r, situacao);
        }
        // A second question is needed, because the NFS-e's own XML does not tell of a later
        // cancellation; that is a separate event.
        cancelada = tools->ConsultarCancelamento(chave, c);
        if (cancelada) {
            c.Mensagem = "Cancelamento encontrado na Sefin.";
            CriaNFSeModel()->gravaCancelamento(ID, c);
        } else if (achou && situacao == Codigo(TSituacaoNFSe::Cancelada) &&
                   c.Veredito == TVereditoSefin::Autorizada) {
            // The service says it has no cancellation of a note stored as cancelled. The
            // service's own signed event stored on the note outweighs one answer (a replica
            // behind, a sequence asked wrong): the note stays cancelled. A cancellation
            // recorded without that event is undone.
            std::string porque;
            // The event stored on the note is checked against the key before it is believed. If it
            // holds, the contradiction is only shown to the user; if not, the note returns to
            // authorized.
            if (tools->CancelamentoDaSefin(CriaNFSeModel()->xmlEvento(ID), chave, porque))
                divergente = true;
            else
                descancelada = CriaNFSeModel()->desfazCancelamento(
                    ID, "A Sefin não tem o cancelamento desta nota: ela está autorizada.");
        }
    });
    if (!achou) {
        K().Aviso(kConsulta, Linhas({"Não foi possível consultar a nota:", "", r.Mensagem}));
        return false;
    }
    // The order matters: an unconfirmed cancellation query has to be reported before the plain
    // success at the end, which would suggest that nothing is open.
    if (cancelada)
        K().Aviso(kConsulta, "Esta nota está CANCELADA na Sefin. O XML e o evento foram gravados.");
    else if (c.CancelamentoNaoConfirmado)
        K().Aviso(kConsulta, Linhas({"Nota consultada: o XML foi atualizado.", "", c.Mensagem}));
    else if (divergente)
        K().Aviso(kConsulta,
                  Linhas({"A Sefin respondeu agora que não tem o cancelamento desta nota, mas a nota guarda o "
                          "evento de cancelamento assinado pela própria Sefin.",
                          "", c.Mensagem, "",
                          "A nota continua CANCELADA. Consulte de novo mais tarde; se a resposta se repetir, "
                          "confira a nota no Emissor Nacional."}));
    else if (descancelada)
        K().Aviso(kConsulta,
                  "A Sefin não tem o cancelamento desta nota: ela está AUTORIZADA. A situação da nota foi corrigida.");
    else
        K().Sucesso("Nota consultada: o XML foi atualizado.");
    return true;
}

// Settles a note whose transmission had no clear end. A certain finding changes the stored state
// on the worker; an uncertain one leaves the note waiting, and only the user can then free it.
void TNFSeController::ConsultarDPS(const INFSe& NFSe) {
    const std::string idDps = platform::Trim(NFSe.GetIdDPS());
    if (idDps.empty()) {
        K().Aviso(kConsulta, "A nota não tem o Id da DPS gravado: não há como consultá-la.");
        return;
    }
    TDPSNaSefin d;
    const int idNota = NFSe.GetID();
    using T = TDPSNaSefin::T;
    ExecutaTroca("Procurando a DPS na Sefin Nacional...", [&] {
        d = ProcuraDPS(*CriaNFSeTools(), NFSe);
        // ProcuraDPS leaves the verdict of a rebuilt reply unset, so it is set here before the
        // result is stored as an authorization.
        if (d.Tipo == T::DaNota) {
            TRetornoNFSe q = d.Nfse;
            q.Veredito = TVereditoSefin::Autorizada;
            CriaNFSeModel()->gravaRetorno(idNota, q);
        } else if (d.Tipo == T::OutraNaMesmaDPS) {
            // Another system's note holds this DPS number: the note takes a new one.
            TRetornoNFSe q;
            // Storing a refusal is what moves the note out of waiting. Unlike the case where the
            // DPS is absent, the number can't be used again, because the service has given it to
            // another NFS-e.
            q.Veredito = TVereditoSefin::Recusada;
            q.Mensagem = "A NFS-e da DPS desta nota na Sefin não é desta nota.\r\n" + d.Motivo;
            CriaNFSeModel()->gravaRetorno(idNota, q);
        } else if (d.Tipo == T::NaoEsta) {
            // The DPS may still arrive (a request the service holds): the note goes again with it.
            CriaNFSeModel()->liberaReenvio(idNota, "A DPS não chegou à Sefin.\r\n" + d.Dps.Mensagem);
        }
    });
    // Each case but the last returns. SemResposta alone falls out of the switch and reaches the
    // questions about freeing the note by hand.
    switch (d.Tipo) {
        case T::DaNota: {
            std::vector<std::string> l{"A nota foi encontrada na Sefin e está AUTORIZADA."};
            const auto dif = Diferencas(d.Motivo);
            l.insert(l.end(), dif.begin(), dif.end());
            K().Sucesso(Linhas(l));
            return;
        }
        case T::NaoEsta:
            K().Aviso(kConsulta, Linhas({"A nota não chegou à Sefin. Ela foi liberada e pode ser transmitida de novo.",
                                         "Ela vai com o mesmo número da DPS: a Sefin não emite duas NFS-e para ele."}));
            return;
        case T::OutraNaMesmaDPS: {
            std::vector<std::string> l{"A Sefin tem uma NFS-e com o número desta DPS, e ela não é desta nota:"};
            std::stringstream ss(d.Motivo);
            for (std::string linha; std::getline(ss, linha);)
                if (!linha.empty()) l.push_back("- " + linha);
            l.insert(l.end(), kNumeroDeOutroSistema.begin(), kNumeroDeOutroSistema.end());
            K().Aviso(kConsulta, Linhas(l));
            return;
        }
        case T::NaoEra:
            K().Aviso(kConsulta, RespostaDeOutraNota(d.Motivo));
            return;
        case T::NaoConferida:
            K().Aviso(kConsulta, RespostaNaoConferida(d.Motivo));
            return;
        case T::ChaveEmOutra:
            K().Aviso(kConsulta, ChaveEmOutraNota(d.Outra, d.Nfse.Chave));
            return;
        case T::SemResposta:
            break;
    }
    // Two failures end here: the DPS was found but its NFS-e could not be fetched, or the DPS
    // query itself brought nothing certain. The text follows the step that failed.
    const std::string mensagem = d.Dps.Veredito == TVereditoSefin::Autorizada
                                     ? Linhas({"A Sefin achou a DPS, mas não foi possível buscar a NFS-e dela:", d.Motivo})
                                     : d.Dps.Mensagem;
    const std::string portal = ServicosExternos().PortalEmissorNacional;
    // Without an answer the program cannot tell whether the note exists, so the user has to say
    // that the portal was checked. A second question names the price of a mistake before
    // liberaReenvio runs.
    if (!K().Confirmacao(kConsulta, Linhas({"Ainda não foi possível falar com a Sefin.", "", mensagem, "",
                                            "A nota pode ter sido recebida: consulte de novo daqui a pouco.", "",
                                            "Você conferiu no Emissor Nacional (" + portal +
                                                ") que esta nota NÃO foi emitida e quer",
                                            "liberá-la para transmitir de novo?"})))
        return;
    if (!K().Confirmacao("Confirme",
                         "Se a nota existir na Sefin, transmitir de novo vai gerar NFS-e em DOBRO. Liberar mesmo?"))
        return;
    CriaNFSeModel()->liberaReenvio(NFSe.GetID(),
                                   "Liberada para reenvio pelo usuário, após conferir no Emissor Nacional.");
}

// Collects a reason code and a text, sends the cancellation and stores the event. It returns true
// also when the service had cancelled the note before and its event could be fetched.
bool TNFSeController::Cancelar(int ID) {
    auto nota = CriaNFSeModel()->find(ID);
    if (!Encontrada(nota) || !PodeCancelar(nota->GetSituacao()) || platform::Trim(nota->GetChave()).empty()) {
        K().Aviso(kCancelamento, "Só a nota autorizada pode ser cancelada!");
        return false;
    }
    if (!K().Confirmacao(kCancelamento, Linhas({"Cancelar a NFS-e nº " + nota->GetNumeroNFSe() + " na Sefin?", "",
                                                "O cancelamento é DEFINITIVO."})))
        return false;
    // The dialog opens with 1 and keeps the last number typed when asked again. Closing the dialog
    // leaves the method without anything sent.
    int codigo = 1;
    for (;;) {
        if (!K().InformaValor("Motivo: 1 - erro na emissão, 2 - serviço não prestado, 9 - outros", codigo))
            return false;
        if (codigo == 1 || codigo == 2 || codigo == 9) break;
        K().Aviso(kCancelamento, "O motivo é 1, 2 ou 9.");
    }
    std::string motivo;
    for (;;) {
        if (!K().InformaTexto("Descreva o motivo do cancelamento", motivo, false, false, false)) return false;
        // Trimmed before counting, so blanks cannot fill up the minimum. The trimmed text is also
        // what the dialog shows on the next round and what is sent.
        motivo = platform::Trim(motivo);
        const std::size_t n = ContaCaracteres(motivo);
        // Characters are counted, not bytes: "não prestado" has 12 characters in 13 bytes and is
        // refused as too short.
        if (n >= 15 && n <= 255) break;
        K().Aviso(kCancelamento, "Descreva o motivo com 15 a 255 caracteres. O seu tem " + std::to_string(n) + ".");
    }
    TRetornoNFSe r;
    bool aceito = false;
    const std::string chave = nota->GetChave();
    bool jaCancelada = false;
    // The service says the note is already cancelled, and its event could not be brought now.
    bool canceladaSemEvento = false;
    TRetornoNFSe evento;
    ExecutaTroca("Cancelando a NFS-e na Sefin Nacional...", [&] {
        auto tools = CriaNFSeTools();
        aceito = tools->CancelarNFSe(chave, codigo, motivo, r);
        // Asking again for the same cancellation is harmless here, as the lookup brings back the
        // event that the first request produced.
        if (!aceito && r.TemCodigo("E0840")) {
            // "Already cancelled": a request whose reply was lost, or one made elsewhere. The
            // note's events say which.
            if (tools->ConsultarCancelamento(chave, evento)) {
                evento.Mensagem = "A Sefin já tinha registrado o cancelamento desta nota.";
                // The refusal is replaced by the event, since r is what gravaCancelamento stores
                // and the note would otherwise be marked without its proof.
                r = evento;
                aceito = jaCancelada = true;
            } else {
                // Not a refusal: the service holds a cancellation of this note that the query
                // will bring (its events may lag behind the registration).
                canceladaSemEvento = true;
            }
        }
        // Stored still on the worker, so the cancellation is kept before the user has closed any
        // dialog.
        if (aceito) CriaNFSeModel()->gravaCancelamento(ID, r);
    });
    // Tested before aceito, which is also true in this case and would hide the difference.
    if (jaCancelada)
        K().Sucesso("A Sefin já tinha registrado o cancelamento desta nota: ela está CANCELADA. O evento foi gravado.");
    else if (aceito)
        K().Sucesso("NFS-e CANCELADA na Sefin.");
    else if (canceladaSemEvento) {
        // Nothing was stored, so the note still shows as authorized and the method returns false.
        // The text sends the user to the query, which stores the cancellation once the event can
        // be fetched.
        std::vector<std::string> l{"A Sefin respondeu que esta nota já está cancelada:", "", r.Mensagem, "",
                                   "Não foi possível buscar agora o evento do cancelamento na Sefin."};
        if (!evento.Mensagem.empty()) l.insert(l.end(), {"", evento.Mensagem});
        l.insert(l.end(), {"", "NÃO cancele de novo: use o Consultar daqui a pouco para trazer o cancelamento."});
        K().Aviso(kCancelamento, Linhas(l));
    } else if (r.Veredito == TVereditoSefin::SemResposta)
        K().Aviso(kCancelamento,
                  Linhas({"Não foi possível confirmar o cancelamento: ele pode ter sido registrado na Sefin.", "",
                          r.Mensagem, "",
                          "NÃO cancele de novo: use o Consultar daqui a pouco para ver se a nota "
                          "foi cancelada."}));
    else
        K().Aviso(kCancelamento, Linhas({"O cancelamento foi recusado:", "", r.Mensagem}));
    return aceito;
}

// --- Drafts ------------------------------------------------------------------------------

bool TNFSeController::SalvarNovo(int& NovoID) {
    std::int32_t id = 0;
    // The action is fixed to inclusion whatever acao was set to, and the model hands back the new
    // id. Only a successful save moves the controller itself to that note.
    const bool ok = CriaNFSeModel()->acao(TAcao::Incluir).entidade(entidade_).salvar(id);
    NovoID = id;
    if (ok) id_ = id;
    return ok;
}

// Works with the action and the note set before; id_ is not handed to the model, so setting the id
// alone does not choose what is saved.
bool TNFSeController::Salvar() { return CriaNFSeModel()->acao(acao_).entidade(entidade_).salvar(); }

bool TNFSeController::Excluir(int ID) {
    const char* const t = "Exclusão da NFS-e";
    if (!K().Confirmacao(t, Linhas({"Excluir este rascunho de NFS-e?", "", "A exclusão é DEFINITIVA."}))) return false;
    // The model decides whether the row may go, so a note that left the draft state while the
    // question stood open is refused there and reported below.
    if (CriaNFSeModel()->exclui(ID)) return true;
    K().Aviso(t, "A nota não foi excluída: confira se ela ainda está em rascunho.");
    return false;
}

bool TNFSeController::Clonar(int ID, int& NovoID) {
    const char* const t = "Clonar NFS-e";
    // Zero until the clone exists, so a refused question or a failure cannot leave the caller with
    // an old id.
    NovoID = 0;
    if (!K().Confirmacao(t, Linhas({"Clonar esta NFS-e?", "",
                                    "Nasce um RASCUNHO novo, com o tomador, os itens, o local da prestação e o texto.",
                                    "A competência vira a de hoje. Confira antes de transmitir."})))
        return false;
    std::int32_t novo = 0;
    if (CriaNFSeModel()->clona(ID, novo)) {
        NovoID = novo;
        return true;
    }
    NovoID = 0;
    K().Aviso(t, "A nota não foi clonada!");
    return false;
}

// --- Printing and export -------------------------------------------------------------------

bool TNFSeController::Imprimir(int ID) {
    const char* const t = "DANFSE";
    auto nota = CriaNFSeModel()->find(ID);
    if (!Encontrada(nota) || platform::Trim(nota->GetChave()).empty()) {
        K().Aviso(t, "Esta nota ainda não foi autorizada: não há DANFSE.");
        return false;
    }
    std::string pdf, mensagem;
    // Passed on to both the file and the preview, so the two show the same state of the note.
    const bool cancelada = nota->GetSituacao() == Codigo(TSituacaoNFSe::Cancelada);
    const std::string xml = CriaNFSeModel()->xmlNota(ID);
    if (!CriaNFSeTools()->GerarPDF(xml, cancelada, "", pdf, mensagem)) {
        K().Aviso(t, mensagem);
        return false;
    }
    // The path is made absolute because it is shown to the user and may go to another program, for
    // which a relative one could mean a different folder.
    const std::string caminho = fs::absolute(pdf).string();
    // The program's own preview (print dialog and "Salvar PDF" in it).
    std::string motivo;
    if (foundation::Dialogos()->Visualiza(
            [&] { return CriaNFSeTools()->VisualizarDANFSe(xml, cancelada, motivo); }))
        return true;
    // A reason given means that the preview was tried and failed. An empty one means there was
    // none to try, and the desktop's viewer is used.
    if (!motivo.empty()) {
        K().Aviso(t, Linhas({motivo, "O DANFSE foi gravado em:", caminho}));
        return true;
    }
    // Without a window of its own, the desktop's viewer when there is one (it gets the
    // absolute path as one argument, no shell); the PDF stays in its folder either way.
    K().AbreURL(caminho);
    return true;
}

// Writes the XML, then the cancellation event if the note is cancelled, then the PDF, and stops at
// the first failure. Files already written stay in the folder, and Mensagem names them. It shows
// no dialog, so the manual and the automatic export can each word their own.
bool TNFSeController::ExportarNota(int ID, const std::string& Pasta, std::string& Mensagem) {
    Mensagem.clear();
    auto model = CriaNFSeModel();
    auto nota = model->find(ID);
    const std::string xml = model->xmlNota(ID);
    const std::string evento = model->xmlEvento(ID);
    const std::string pasta = PastaComBarra(Pasta);
    const std::string chave = NomeSeguro(LimpaDocumento(nota->GetChave()));
    // Each file in turn; a failure says which were written and which were not.
    std::vector<std::string> gravados;
    // Returns false each time, so a step can fail with "return falha(...)". With the XML written
    // and the PDF failed, the text says that the XML was written but the PDF was not, followed by
    // the reason.
    auto falha = [&](const std::string& qual, const std::string& motivo) {
        std::string feitos;
        for (const auto& g : gravados) feitos += (feitos.empty() ? "" : ", ") + g;
        Mensagem = (gravados.empty() ? "Nada foi exportado: " + qual + " não foi gravado."
                                     : "Foi gravado " + feitos + ", mas " + qual + " não foi gravado.") +
                   "\r" + motivo;
        return false;
    };
    auto grava = [&](const std::string& nome, const std::string& conteudo, const std::string& qual) {
        // Converts the exception of the file layer into Mensagem, and adds the name to the list
        // only after the write succeeded.
        try {
            GravaArquivoSeguro(pasta, nome, conteudo);
        } catch (const std::exception& e) {
            return falha(qual + " (" + nome + ")", e.what());
        }
        gravados.push_back(nome);
        return true;
    };
    if (!grava(chave + "-nfse.xml", xml, "o XML da NFS-e")) return false;
    // The event of a cancellation undone stays stored, but the note is not cancelled.
    if (nota->GetSituacao() == Codigo(TSituacaoNFSe::Cancelada) && !platform::Trim(evento).empty() &&
        !grava(chave + "-nfse-cancelamento.xml", evento, "o XML do cancelamento"))
        return false;
    // The PDF is made in a private folder and moved into place once complete.
    TPastaTemporaria temp("nfse_pdf_");
    if (!temp.Criada()) return falha("o PDF", "Não foi possível criar a pasta temporária " + temp.Modelo() + ".");
    std::string pdf, motivo;
    const bool cancelada = nota->GetSituacao() == Codigo(TSituacaoNFSe::Cancelada);
    // The XML read at the start is used again, so the PDF matches the file exported beside it.
    if (!CriaNFSeTools()->GerarPDF(xml, cancelada, temp.Pasta(), pdf, motivo)) return falha("o PDF", motivo);
    const std::string nomePdf = NomeSeguro(fs::path(pdf).filename().string());
    try {
        // Copied and not moved, as the temporary folder may lie on another file system. The
        // original goes with the folder when temp is destroyed.
        CopiaArquivoSeguro(pdf, pasta, nomePdf);
    } catch (const std::exception& e) {
        return falha("o PDF (" + nomePdf + ")", e.what());
    }
    return true;
}

bool TNFSeController::Exportar(int ID) {
    const char* const t = "Exportação da NFS-e";
    // Checked before the folder dialog, so the user does not choose a place for a note that has
    // nothing to export.
    if (platform::Trim(CriaNFSeModel()->xmlNota(ID)).empty()) {
        K().Aviso(t, "Esta nota não tem XML gravado. Se ela está autorizada, use o Consultar para buscá-lo.");
        return false;
    }
    // Without a remembered folder the dialog starts in the configured export folder.
    std::string pasta = platform::Trim(Config->GetNFLocalExportXML());
    if (!K().EscolhePasta("Escolha a pasta para exportar a NFS-e", pasta, true)) return false;
    std::string mensagem;
    bool ok = false;
    {
        // The inner block ends the busy panel before the result dialog opens. Exceptions are
        // caught inside it, so they end up in the same message as ordinary failures.
        TCarregando carregando("Exportando a NFS-e...");
        try {
            ok = ExportarNota(ID, pasta, mensagem);
        } catch (const std::exception& e) {
            mensagem = e.what();
        }
    }
    if (!ok) {
        K().Aviso(t, Linhas({mensagem, "", "Pasta: " + pasta}));
        return false;
    }
    K().Sucesso(Linhas({"NFS-e exportada. Os arquivos estão em:", pasta}));
    return ok;
}

// Runs after an authorization and does nothing unless a folder is set and the list of models names
// this one. A failure is only a warning, because the note itself is already issued and stored.
void TNFSeController::ExportacaoAutomatica(int ID) {
    const std::string pasta = platform::Trim(Config->GetNFLocalExportXML());
    if (pasta.empty()) return;
    // The commas at both ends make the search match whole entries: "NFe,NFSe" becomes ",NFe,NFSe,"
    // and matches, while "NFSeX" does not. A blank after a comma, as in "NFe, NFSe", prevents the
    // match.
    const std::string modelos = "," + platform::Trim(Config->GetNFLocalExportModelos()) + ",";
    if (modelos.find(",NFSe,") == std::string::npos) return;
    std::string mensagem;
    {
        TCarregando carregando("Exportando o XML e o PDF da NFS-e...");
        try {
            std::error_code ec;
            // The error is not looked at here, since the test below asks the question that counts:
            // whether a folder exists now, new or old.
            fs::create_directories(pasta, ec);
            if (!fs::is_directory(pasta, ec)) {
                mensagem = "Não foi possível usar a pasta: " + pasta;
            } else if (ExportarNota(ID, pasta, mensagem)) {
                // An empty mensagem stands for success from here on, so whatever the export may
                // have left in it is removed.
                mensagem.clear();
            }
        } catch (const std::exception& e) {
            mensagem = e.what();
        }
    }
    if (!mensagem.empty())
        K().Aviso("Exportação automática",
                  Linhas({"A NFS-e foi AUTORIZADA normalmente, mas a cópia automática do XML/PDF não saiu:", mensagem,
                          "", "Confira a pasta da exportação automática na aba Fiscal da Configuração."}));
}

// --- Import --------------------------------------------------------------------------------

bool TNFSeController::Importar() {
    const char* const t = "Importar XMLs de NFS-e";
    std::vector<std::string> escolhidos;
    if (!K().AbreArquivos(t, "XML da NFS-e|*.xml|Todos os arquivos|*.*", &escolhidos) || escolhidos.empty())
        return false;
    if (!K().Confirmacao(
            t, Linhas({"Importar " + std::to_string(escolhidos.size()) + " arquivo(s)?", "",
                       "Entra a nota desta empresa, do sistema da prefeitura ou do Padrão Nacional, e o arquivo do",
                       "cancelamento. Nota de outra empresa e chave já cadastrada são recusadas.", "",
                       "A nota da prefeitura entra SEM o XML nacional: rode o Consultar em cada uma depois. É ele",
                       "que busca o XML na Sefin e descobre se ela foi cancelada."})))
        return false;
    auto importador = CriaNFSeImportModel();
    // A cancellation goes in after its note, whatever the order chosen.
    std::vector<std::string> ordem, cancelamentos;
    // Splits the files in two lists that keep the chosen order. For a cancellation X and notes A
    // and B chosen as X, A, B the work runs A, B, X, so that X finds its note.
    for (const auto& a : escolhidos) (importador->ehCancelamento(a) ? cancelamentos : ordem).push_back(a);
    ordem.insert(ordem.end(), cancelamentos.begin(), cancelamentos.end());
    int importados = 0, recusados = 0, avisos = 0;
    std::string relatorio;
    {
        TCarregando carregando("Importando os XMLs...");
        const int n = static_cast<int>(ordem.size());
        for (int i = 0; i < n; ++i) {
            const std::string nome = fs::path(ordem[i]).filename().string();
            Dialogos()->MostraDetalhe("Arquivo " + std::to_string(i + 1) + " de " + std::to_string(n) + ": " + nome);
            TRetornoImportNFSe r;
            // Each file starts with a cleared result, so no message or warning of the file before
            // can show up in its line.
            importador->limpaRetorno(r);
            bool ok = false;
            try {
                ok = importador->ImportarArquivo(ordem[i], r);
            } catch (const std::exception& e) {
                // An exception counts as a refusal of this file alone, and its text goes into the
                // report like any other reason.
                ok = false;
                r.Mensagem = e.what();
            }
            std::string tag;
            // Tested before the plain success, because a file with a warning also has ok set. It
            // counts both as imported and as a warning.
            if (ok && r.Aviso) {
                // In, but not confirmed: never a plain success.
                ++importados;
                ++avisos;
                tag = "AVISO ";
            } else if (ok) {
                ++importados;
                tag = "OK    ";
            } else {
                ++recusados;
                tag = "RECUSADO ";
            }
            relatorio += "\r\n" + tag + " " + nome + ": " + r.Mensagem;
        }
    }
    if (importados > 0)
        relatorio +=
            "\r\n\r\nAtenção: esta listagem abre no MÊS CORRENTE. A nota de outro mês entrou no banco: mude o "
            "PERÍODO da tela, ou use as setas ao lado dele, para vê-la.";
    // The totals are put in front at the end, when they are known. Three files with one refused
    // read "2 importado(s), 1 recusado(s), de 3 arquivo(s)."
    relatorio = std::to_string(importados) + " importado(s), " + std::to_string(recusados) + " recusado(s), de " +
                std::to_string(ordem.size()) + " arquivo(s)." + "\r\n" + relatorio;
    // Shown as a success when something went in without a warning. Refused files alone do not
    // change that, since the totals on the first line show them.
    if (importados == 0 || avisos > 0)
        K().Aviso(t, relatorio);
    else
        K().Sucesso(relatorio);
    return importados > 0;
}

// --- E-mail ----------------------------------------------------------------------------------

bool TNFSeController::EnviarEmail(int ID) {
    const char* const t = "Envio por e-mail";
    auto model = CriaNFSeModel();
    auto nota = model->find(ID);
    if (!Encontrada(nota) || !PodeEnviarEmail(nota->GetSituacao())) {
        K().Aviso(t, "Só dá para enviar por e-mail a NFS-e AUTORIZADA!");
        return false;
    }
    const std::string xml = model->xmlNota(ID);
    if (platform::Trim(xml).empty()) {
        K().Aviso(t, "Esta nota não tem XML gravado. Use o Consultar para buscá-lo.");
        return false;
    }
    std::string endereco;
    // Ids 0 and 1 stand for no registered client, so the address starts empty and the user types
    // it. A client deleted since then is handled the same way.
    if (nota->GetIdCliente() > 1) {
        auto c = CriaClienteModel()->find(nota->GetIdCliente());
        if (c && c->GetID() != 0) endereco = platform::Trim(c->GetEmail());
    }
    if (!K().InformaTexto("E-mail do tomador da NFS-e nº " + nota->GetNumeroNFSe(), endereco, true, true, false))
        return false;
    const std::string chave = NomeSeguro(LimpaDocumento(nota->GetChave()));
    bool enviado = false;
    std::string mensagem;
    const std::string razao = platform::Trim(Config->GetRazao());
    const std::vector<std::string> corpo{
        "Segue em anexo a NFS-e nº " + nota->GetNumeroNFSe() + " da empresa " + razao + ".", "",
        "Chave de acesso: " + nota->GetChave(), "",
        "Esse email foi gerado pelo sistema, favor não responder ou enviar algo por ele."};
    if (!FscTools) CriaFscTools();
    {
        // Declared outside the work, so the folder outlives the worker and is removed after the
        // mail is done. Declared later, the attachments could vanish before they were read.
        TPastaTemporaria temp("nfse_" + chave + "_");
        ExecutaTroca("Enviando o e-mail...", [&] {
            if (!temp.Criada()) {
                mensagem = "Não foi possível criar a pasta temporária " + temp.Modelo();
                // Leaving the lambda ends only the worker's part; enviado is still false, and the
                // dialog below shows mensagem.
                return;
            }
            const std::string arquivoXml = temp.Pasta() + chave + "-nfse.xml";
            GravaArquivoSeguro(temp.Pasta(), chave + "-nfse.xml", xml);
            std::string pdf;
            // NoChamador lends the drawing to the calling thread, and the next lines rely on feito
            // and pdf being set when it returns.
            bool feito = false;
            // The DANFSe is drawn by the window's thread (Qt's painter and fonts stay there).
            NoChamador([&] { feito = CriaNFSeTools()->GerarPDF(xml, false, temp.Pasta(), pdf, mensagem); });
            // The reason is already in mensagem, put there by the drawing, so the mail is not
            // tried with an attachment missing.
            if (!feito) return;
            enviado = FscTools->EnviaEmail(endereco, "", "Nota fiscal de serviço (NFS-e) da empresa " + razao, corpo,
                                           {arquivoXml, pdf}, mensagem);
        });
    }
    if (enviado)
        K().Sucesso("E-mail enviado para " + endereco + ".");
    else
        K().Aviso(t, mensagem);
    return enviado;
}

std::shared_ptr<INFSeController> NovoNFSeController() { return std::make_shared<TNFSeController>(); }

}  // namespace workflow
