// The monthly send of the NFS-e XML files to the accountant: one ZIP with the month's
// XML files and a CSV report, by e-mail from the company's SMTP account or, when too big
// for an attachment and the user agrees, saved to a folder; each send is logged in
// NF_CONTABILIDADE so that the automatic send at start-up runs once per month.
#include <algorithm>
#include <filesystem>

#include "foundation/KovrConfig.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/KovrTools.h"
#include "platform/DateTime.h"
#include "platform/Text.h"
#include "workflow/controller_comum.h"
#include "workflow/controller_nfse.h"

namespace workflow {

namespace fs = std::filesystem;
using namespace foundation;

namespace {

const char* const kTitulo = "XMLs para a contabilidade";
// Both sends treat a configured office with this id the same as no office at all.
constexpr int ContabilidadeNenhuma = 5;

// Trimming makes an address of blanks come out empty, which the manual send then reports as not
// configured.
std::string Recipiente() { return platform::Utf8Lower(platform::Trim(Config->GetContabilidadeEmail())); }

// At most Maximo characters (UTF-8), never cutting one in half.
std::string CortaCaracteres(const std::string& Texto, std::size_t Maximo) {
    // Continuation bytes, 10xxxxxx in binary, belong to the character before them and are not
    // counted. With "ação" (6 bytes) and Maximo 2, "a" and "ç" are counted, and the first byte of
    // "ã" at index 3 ends the text, giving "aç".
    std::size_t n = 0;
    for (std::size_t i = 0; i < Texto.size(); ++i) {
        if ((static_cast<unsigned char>(Texto[i]) & 0xC0) != 0x80) {
            if (n == Maximo) return Texto.substr(0, i);
            ++n;
        }
    }
    return Texto;
}

bool Registra(int Quantidade, TDateTime Mes, bool Possui, bool Automatico, int Meio, const std::string& Destino) {
    return CriaNFContabilidadeModel()->registra(ModeloNFSe, Quantidade, Mes, Possui, Automatico, Meio,
                                                CortaCaracteres(platform::Trim(Destino), 255));
}

std::string DocumentoEmpresaFormatado() {
    const std::string cnpj = LimpaDocumento(Config->GetCNPJ());
    // The CPF is used only when cleaning leaves the CNPJ empty.
    return FormataDocumento(cnpj.empty() ? LimpaDocumento(Config->GetCPF()) : cnpj);
}

}  // namespace

// A true result does not promise an archive: with no notes, or none that has its XML, it comes
// back true with Arquivo empty. The caller has to look at Notas and SemXml first, as
// EnviarContabilidade does. Pasta must be private to one package, since the files lying in it are
// packed too.
bool MontaPacoteContabilidade(const std::string& Pasta, TDateTime Mes, TPacoteContabilidade& Pacote) {
    Pacote = {};
    const std::string pasta = PastaComBarra(Pasta);
    const std::string mes = platform::FormatDateTime("yyyymm", Mes);
    std::vector<std::string> linhas;
    Pacote.Notas = CriaNFSeContabilidadeModel()->gravaArquivos(pasta, &linhas, Mes, Pacote.SemXml);
    // With 4 notes and 4 without XML the work stops here; with 3 of 4 it goes on and packs what
    // there is.
    if (Pacote.Notas == 0 || Pacote.Notas == Pacote.SemXml) return true;
    // UTF-8 with a byte-order mark, CR LF after every line.
    std::string csv = "\xEF\xBB\xBF";
    for (const auto& l : linhas) csv += l + "\r\n";
    const std::string relatorio = "Relatorio_NFSe_" + mes + ".csv";
    // Written before the folder is listed below, so the report goes into the archive with the XML
    // files.
    GravaArquivoSeguro(pasta, relatorio, csv);
    Pacote.Relatorio = pasta + relatorio;
    // Every file of the folder taken before the archive exists, in name order.
    std::vector<std::string> arquivos;
    for (const auto& e : fs::directory_iterator(pasta))
        if (e.is_regular_file()) arquivos.push_back(e.path().string());
    std::sort(arquivos.begin(), arquivos.end());
    const std::string zip = pasta + "Xml_NFSe_" + mes + ".zip";
    if (!K().Compacta(&arquivos, zip, nullptr)) return false;
    std::error_code ec;
    Pacote.Tamanho = fs::file_size(zip, ec);
    if (ec) return false;
    Pacote.Arquivo = zip;
    return true;
}

// Builds the package, mails it or copies it to a chosen folder, and logs it as the last step.
// Mensagem carries the text for the user on success and on failure alike, since the callers show
// the closing dialog. Both callers run it on the worker of ExecutaTroca.
bool TNFSeController::EnviarContabilidade(bool Automatico, std::string& Mensagem, TDateTime Mes) {
    Mensagem.clear();
    Mes = platform::StartOfTheMonth(Mes);
    const std::string periodo = platform::FormatDateTime("mm/yyyy", Mes);
    const std::string para = Recipiente();
    int meio = meEmail;
    std::string destino = para;
    // Removed with its content when the function returns, so the archive has to be mailed or
    // copied inside this call.
    TPastaTemporaria temp("contab_NFSe_" + platform::FormatDateTime("yyyymm", Mes) + "_");
    if (!temp.Criada()) {
        Mensagem = "Não foi possível criar a pasta temporária " + temp.Modelo();
        return false;
    }
    TPacoteContabilidade p;
    const bool montado = MontaPacoteContabilidade(temp.Pasta(), Mes, p);
    // The counts are tested before montado, because they explain an absent archive better than a
    // packing error would. An empty month is logged with quantity 0 and returns true.
    if (p.Notas == 0) {
        Registra(0, Mes, false, Automatico, meEmail, para);
        Mensagem = "Não há NFS-e autorizada em " + periodo + ": nada a enviar.";
        return true;
    }
    if (p.Notas == p.SemXml) {
        Mensagem = Linhas({"As " + std::to_string(p.Notas) + " NFS-e de " + periodo + " estão SEM o XML guardado.",
                           "Rode o Consultar nelas: ele busca o arquivo na Sefin."});
        return false;
    }
    if (!montado || p.Arquivo.empty()) {
        Mensagem = "Não foi possível compactar os XMLs do período.";
        return false;
    }
    if (p.Tamanho > LimitePacoteContabilidade) {
        // The size is shown in whole megabytes, rounded down: 31,000,000 bytes divided by
        // 1,048,576 gives 29.
        Mensagem = "O pacote de " + periodo + " ficou com " + std::to_string(p.Tamanho / 1048576) +
                   " MB e o limite de anexo é de 25 MB.";
        // The automatic send only warns: nothing is logged, so the next start tries again.
        if (Automatico) return false;
        if (!K().Confirmacao(kTitulo,
                             Linhas({Mensagem, "", "Quer SALVAR o arquivo numa pasta, para mandar por outro meio?"})))
            return false;
        std::string pasta;
        if (!K().EscolhePasta("Escolha a pasta para salvar o pacote", pasta, true)) return false;
        try {
            // The copy throws on failure, and the handler turns that into Mensagem, so neither the
            // success text nor the log is reached.
            CopiaArquivoSeguro(p.Arquivo, pasta, fs::path(p.Arquivo).filename().string());
        } catch (const std::exception&) {
            Mensagem = "Não foi possível salvar o arquivo em " + pasta;
            return false;
        }
        meio = meArquivo;
        destino = pasta;
        Mensagem = "Pacote de " + periodo + " salvo em " + pasta + " (" + std::to_string(p.Notas) + " nota(s)).";
    } else {
        const std::string razao = platform::Trim(Config->GetRazao());
        std::vector<std::string> corpo{"Segue em anexo o arquivo com os XMLs de NFS-e de " + periodo + ".", "",
                                       "Empresa: " + razao + " - " + DocumentoEmpresaFormatado(),
                                       "Notas no período: " + std::to_string(p.Notas)};
        if (p.SemXml > 0)
            corpo.push_back("Obs.: " + std::to_string(p.SemXml) +
                            " nota(s) do período estão sem o XML guardado: ver a coluna Status do relatório.");
        corpo.insert(corpo.end(), {"", "Vai junto um relatório .csv com as notas do período.", "",
                                   "Esse email foi gerado pelo sistema, favor não responder ou enviar algo por ele."});
        if (!FscTools) CriaFscTools();
        if (!FscTools->EnviaEmail(para, platform::Trim(Config->GetEmail()), "XMLs NFS-e " + periodo + " - " + razao,
                                  corpo, {p.Arquivo}, Mensagem))
            return false;
        Mensagem = "XMLs de " + periodo + " (" + std::to_string(p.Notas) + " nota(s)) enviados para " + para + ".";
    }
    // Reached once the mail was accepted or the copy is complete. Logging earlier would make a
    // failed try look sent, and the automatic send would then skip the month.
    Registra(p.Notas, Mes, true, Automatico, meio, destino);
    return true;
}

// Settles what can be refused without a question first (environment, whole month, recipient,
// pending notes) and then asks about an earlier send and for the final go-ahead.
bool TNFSeController::EnviarContabilidadeManual(TDateTime Inicio, TDateTime Fim) {
    if (!Config->GetNFAmbienteProducao()) {
        K().Aviso(kTitulo,
                  Linhas({"O sistema está em ambiente de HOMOLOGAÇÃO (teste).", "",
                          "XMLs de homologação não têm valor fiscal e não são enviados para a contabilidade."}));
        return false;
    }
    const TDateTime primeiro = platform::DateOf(PrimeiroDiaMes(Inicio));
    const TDateTime ultimo = platform::DateOf(UltimoDiaMes(Inicio));
    // Both limits come from Inicio, so a period over two months fails on Fim. 01/03/2024 to
    // 31/03/2024 passes; 05/03/2024 to 31/03/2024 and 01/03/2024 to 30/04/2024 are refused.
    if (platform::DateOf(Inicio) != primeiro || platform::DateOf(Fim) != ultimo) {
        K().Aviso(kTitulo, Linhas({"O envio para a contabilidade é sempre de UM MÊS INTEIRO.", "",
                                   "Ajuste o período para " + platform::FormatDateTime("dd/mm/yyyy", primeiro) + " a " +
                                       platform::FormatDateTime("dd/mm/yyyy", ultimo) +
                                       " (ou para o mês que quiser mandar) e tente de novo."}));
        return false;
    }
    const std::string para = Recipiente();
    if (Config->GetContabilidadeID() == ContabilidadeNenhuma || para.empty()) {
        // Picks between two explanations for the missing recipient. When the database cannot be
        // read, the plain "none configured" text is used.
        bool semLista = false;
        try {
            TKovrDB db;
            semLista = db.TabelaVazia("CONTABILIDADES");
        } catch (const std::exception&) {
            semLista = false;
        }
        if (semLista)
            // No list was ever received: the office could not be chosen, which is no choice of "none".
            K().Aviso(kTitulo,
                      Linhas({"A lista de contabilidades não pôde ser atualizada: o servidor da Kovrinex não "
                              "respondeu, e nenhuma lista foi recebida antes.",
                              "",
                              "Com a internet de volta, use \"Atualizar Dados\" na aba Dados da Configuração e "
                              "escolha o escritório na aba Fiscal."}));
        else
            K().Aviso(kTitulo, Linhas({"Não há contabilidade configurada.", "",
                                       "Escolha o escritório e confira o e-mail na aba Fiscal da Configuração."}));
        return false;
    }
    const std::string periodo = platform::FormatDateTime("mm/yyyy", primeiro);
    TKovrTabela pendentes;
    CriaNFSeContabilidadeModel()->pendencias(pendentes, primeiro);
    if (pendentes.RecordCount() > 0) {
        std::string lista;
        // At most 15 are listed: with 20 pending, 15 lines appear and a closing one says 5 more.
        const std::size_t mostradas = std::min<std::size_t>(pendentes.RecordCount(), 15);
        for (std::size_t i = 0; i < mostradas; ++i)
            lista += "\r\n   " + pendentes.Valor(i, "STATUS").AsString() + " - " +
                     platform::FormatDateTime("dd/mm/yyyy", pendentes.Valor(i, "DATA").AsDateTime()) + " - DPS " +
                     std::to_string(pendentes.Valor(i, "NUMERO").AsInteger());
        if (pendentes.RecordCount() > mostradas)
            lista += "\r\n   ... e mais " + std::to_string(pendentes.RecordCount() - mostradas) + ".";
        K().Aviso(kTitulo, "Existem " + std::to_string(pendentes.RecordCount()) + " NFS-e pendente(s) em " + periodo +
                               ", e o pacote não pode sair pela metade:" + lista + "\r\n\r\n" +
                               "Transmita, exclua ou consulte cada uma delas e mande depois.");
        return false;
    }
    TDateTime enviado = 0;
    if (CriaNFContabilidadeModel()->ultimoEnvio(ModeloNFSe, primeiro, enviado) &&
        !K().Confirmacao(kTitulo, Linhas({"Os XMLs de NFS-e de " + periodo + " JÁ foram enviados em " +
                                              platform::FormatDateTime("dd/mm/yyyy hh:nn", enviado) + ".",
                                          "", "Mandar de novo?"})))
        return false;
    if (!K().Confirmacao(
            kTitulo, Linhas({"Enviar os XMLs de NFS-e de " + periodo + " para a contabilidade?", "Para: " + para, "",
                             "Vai um .zip com os XMLs do mês e um relatório do período."})))
        return false;
    // Filled by the worker through references, and read only after ExecutaTroca has returned.
    std::string mensagem;
    bool ok = false;
    ExecutaTroca("Enviando os XMLs para a contabilidade...",
                 [&] { ok = EnviarContabilidade(false, mensagem, primeiro); });
    if (ok)
        K().Sucesso(mensagem);
    else
        K().Aviso(kTitulo, mensagem);
    return ok;
}

// Leaves silently when the set-up is incomplete or the environment is not production, as the user
// did not ask for this send.
void TNFSeController::EnviarContabilidadeAutomatico() {
    if (Config->GetContabilidadeID() == ContabilidadeNenhuma || TextoVazio(Config->GetContabilidadeEmail()) ||
        TextoVazio(Config->GetSMTPHost()) || TextoVazio(Config->GetSMTPUsuario()) || !Config->GetNFAmbienteProducao())
        return;
    // Stepping back from the first day keeps month lengths out of it: 31/03/2024 becomes
    // 01/03/2024 and then 01/02/2024. In January the step lands in December of the year before.
    const TDateTime mes =
        platform::StartOfTheMonth(platform::IncMonth(platform::StartOfTheMonth(platform::Date()), -1));
    TDateTime enviado = 0;
    if (CriaNFContabilidadeModel()->ultimoEnvio(ModeloNFSe, mes, enviado)) return;
    const std::string periodo = platform::FormatDateTime("mm/yyyy", mes);
    TKovrTabela pendentes;
    CriaNFSeContabilidadeModel()->pendencias(pendentes, mes);
    // Warns and logs nothing, so the warning comes back on later runs until the pending notes are
    // settled.
    if (pendentes.RecordCount() > 0) {
        K().Aviso(kTitulo,
                  Linhas({"Os XMLs de NFS-e de " + periodo + " ainda NÃO foram enviados para a contabilidade:",
                          "há " + std::to_string(pendentes.RecordCount()) + " NFS-e pendente(s) no período."}));
        return;
    }
    std::string mensagem;
    bool ok = false;
    // With Automatico true, a package over the size limit ends in a warning instead of a question
    // about a folder.
    ExecutaTroca("Enviando os XMLs para a contabilidade...", [&] { ok = EnviarContabilidade(true, mensagem, mes); });
    if (ok)
        K().Sucesso(mensagem);
    else
        K().Aviso(kTitulo, mensagem);
}

}  // namespace workflow
