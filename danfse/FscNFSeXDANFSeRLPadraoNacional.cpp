/*
 * Lays out the national DANFSe page and fills it from one note. The constructor builds the bands
 * with named controls and gives each band a handler. When the report prints, RLNFSeBeforePrint
 * settles whether the service is shown as detailed items, and the band handlers then find their
 * controls by name and write formatted text into them. A control name in MontarBandas and in its
 * handler must therefore stay the same. The handlers dereference FNFSe, and some also FDANFSe, so
 * both must be set before printing, though not before construction. Forms share one piece of
 * state, the line-break marker, which a mutex guards.
 */
#include "danfse/FscNFSeXDANFSeRLPadraoNacional.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "danfse/FscDFeReportFortes.h"
#include "nfse_component/FscNFSeXParametros.h"
#include "nfse_model/FscDFe_Conversao.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

namespace danfse {

using namespace nfse_model;

namespace {

// Guards the marker below. The marker belongs to the whole process, not to one form, so a thread
// that sets it may meet another that is printing.
std::mutex travaMarcador;
// The static inside the function is created on first use, so it does not depend on the
// initialization order of other units. It returns a bare reference: callers must hold
// travaMarcador for as long as they use it.
std::string& Marcador() {
    static std::string m;
    return m;
}

QString Qs(const std::string& s) { return QString::fromStdString(s); }

// Design values of the bands.
constexpr double kLargura = 752;
const TRLFonte kLegenda{9, true};
const TRLFonte kLegendaGrade{8, true};
const TRLFonte kValor{9, false};
const TRLFonte kTitulo{9, true};

bool Zero(double v) { return std::fabs(v) < 0.005; }

// Creates two controls: the caption, named "lbl" + nome, and an empty value named nome, which the
// handlers fill later through Valor. The caption takes 11 pixels and the value the 12 that start
// at y + 12, so a field ends at y + 24; use that when choosing the top of the next row or the
// height of a band.
void Campo(TRLBanda& b, const QString& nome, double x, double y, double largura, const QString& legenda,
           TRLFonte fonteLegenda = kLegenda, TRLFonte fonteValor = kValor) {
    b.Label("lbl" + nome, x, y, largura, 11, legenda, fonteLegenda);
    b.Label(nome, x, y + 12, largura, 12, QString(), fonteValor);
}

// The name must be one given to Campo or Label in the same band. Looking up through the band is
// what lets several bands use the same names, such as "Documento" or "lblTitulo".
void Valor(TRLBanda& b, const QString& nome, const std::string& texto) { b.Texto(nome).Texto(texto); }

// A grid of captions and values: four columns of 188 pixels, rows at the given tops.
struct Celula {
    // Name of the value control, the same one the band's handler passes to Valor.
    const char* nome;
    const char* legenda;
    // How many grid columns the field covers; the next cell of the row starts after all of them.
    int colunas = 1;
};
// Each row takes one entry of tops, and the iterator is not checked against its end, so tops needs
// at least as many entries as linhas has rows.
void Grade(TRLBanda& b, std::initializer_list<std::initializer_list<Celula>> linhas,
           std::initializer_list<double> tops) {
    auto top = tops.begin();
    for (const auto& linha : linhas) {
        int col = 0;
        for (const auto& c : linha) {
            // A cell starts at 4 + col * 188 and leaves 8 pixels free before its neighbour. With
            // one single cell before it, a cell of two columns starts at 192 and is 368 wide,
            // ending at 560; the next one starts at 568.
            Campo(b, c.nome, 4 + col * 188, *top, 188.0 * c.colunas - 8, QString::fromUtf8(c.legenda), kLegendaGrade);
            col += c.colunas;
        }
        ++top;
    }
}

// The four-column layout of the party bands: document, registration, phone on the first
// row, name, municipality, IBGE code and CEP on the second, address and e-mail on the third.
void Parte(TRLBanda& b, const QString& titulo) {
    // Control names are the same for every party, so PreencherParte can fill whichever band was
    // laid out here. The last row starts at 56 and ends at 80, which is the room a band must have
    // before it adds fields of its own.
    b.Label("lblTitulo", 4, 2, 256, 11, titulo, kTitulo);
    Campo(b, "Documento", 264, 2, 140, "CNPJ / CPF / NIF");
    Campo(b, "InscMun", 408, 2, 195, "Inscrição Municipal");
    Campo(b, "Fone", 607, 2, 141, "Telefone");
    Campo(b, "Nome", 4, 30, 400, "Nome / Nome Empresarial");
    Campo(b, "Municipio", 408, 30, 195, "Município / Sigla UF");
    Campo(b, "IbgeCep", 607, 30, 141, "Código IBGE / CEP");
    Campo(b, "Endereco", 4, 56, 400, "Endereço");
    Campo(b, "Email", 408, 56, 340, "E-mail");
}

// The texts of one party exactly as they will be printed, already formatted. A default-constructed
// value has all fields empty and is used to blank a band.
struct DadosParte {
    std::string documento, im, fone, nome, municipio, ibgeCep, endereco, email;
};

// A NIF takes precedence and is printed as written; only the CNPJ or CPF goes through the
// punctuation routine.
std::string Documento(const std::string& nif, const std::string& cnpjcpf) {
    return !nif.empty() ? nif : platform::FormatarCNPJouCPF(cnpjcpf);
}

// The separator disappears only when both sides are empty. With one side filled it stays:
// "Recife", "/" and "" give "Recife/". Callers that don't want this must test for the empty side
// themselves, as IbgeCep does for addresses abroad.
std::string Juntar(const std::string& a, const std::string& sep, const std::string& b) {
    if (a.empty() && b.empty()) return {};
    return a + sep + b;
}

// Writes all eight fields, empty ones included, so no earlier text can remain in the band.
void PreencherParte(TRLBanda& b, const DadosParte& d) {
    Valor(b, "Documento", d.documento);
    Valor(b, "InscMun", d.im);
    Valor(b, "Fone", d.fone);
    Valor(b, "Nome", d.nome);
    Valor(b, "Municipio", d.municipio);
    Valor(b, "IbgeCep", d.ibgeCep);
    Valor(b, "Endereco", d.endereco);
    Valor(b, "Email", d.email);
}

// Bands 05 and 06: only the not-identified caption (20 pixels high), or the party at the
// band's design height, which its three rows fill.
void EstadoParte(TRLBanda& b, bool identificado, double alturaIdentificado) {
    // The order matters: the loop gives every control of the band the same visibility, the
    // not-identified caption included, and the last line then reverses it for that caption alone.
    // The band must have been built with "lblNaoIdentificado", since the lookup result is used
    // without a check.
    b.Altura = identificado ? alturaIdentificado : 20;
    for (auto& c : b.Controles) c->Visivel = identificado;
    b.Localizar("lblNaoIdentificado")->Visivel = !identificado;
}

// "Código IBGE / CEP": the IBGE code and the CEP punctuated; an address abroad has no IBGE
// code and a postal code of its own country, printed as written ("H2X 1Y4", not a CEP).
std::string IbgeCep(const std::string& cMun, const std::string& cep, bool exterior) {
    if (exterior) return cMun.empty() ? cep : Juntar(cMun, " / ", cep);
    return Juntar(cMun, " / ", platform::FormatarCEP(cep));
}

// Country 0 means none was informed and is treated as domestic, like 1058, the code that band 07
// puts in place of a missing country. Any other code makes IbgeCep print the postal code without
// CEP punctuation.
bool NoExterior(const TEndereco& e) { return e.CodigoPais != 0 && e.CodigoPais != 1058; }

// Turns the common address type into printable texts for bands 03, 04 and 06. The recipient in
// band 05 has a differently structured address, so its handler fills a DadosParte by itself.
// Length limits are applied here, through Nome and LinhaEndereco.
DadosParte DeEndereco(const std::string& documento, const std::string& im, const std::string& fone,
                      const std::string& nome, const TEndereco& e, const std::string& email) {
    DadosParte d;
    d.documento = documento;
    d.im = im;
    d.fone = platform::FormatarFone(fone);
    d.nome = TfrlXDANFSeRLPadraoNacional::Nome(nome);
    d.municipio = Juntar(e.xMunicipio, "/", e.UF);
    d.ibgeCep = IbgeCep(e.CodigoMunicipio, e.CEP, NoExterior(e));
    d.endereco = TfrlXDANFSeRLPadraoNacional::LinhaEndereco(e.Logradouro, e.Numero, e.Complemento, e.Bairro);
    d.email = email;
    return d;
}

// What the note states of its approximate taxes, in the one form it states them: the three
// values, else the three percentages, else the Simples Nacional percentage; a note that
// states none prints zero values.
std::string TributosAproximados(const TtotTrib& t) {
    // Joins three texts that are already formatted, so amounts and percentages share the same
    // sentence.
    const auto tres = [](const std::string& fed, const std::string& est, const std::string& mun) {
        return "Federais: " + fed + " Estaduais: " + est + " Municipais: " + mun;
    };
    const auto perc = [](double p) { return platform::FormatFloatBr(p) + " %"; };
    // One non-zero value is enough to choose a form, and then all three values of that form are
    // printed. A note with only a federal amount still shows the state and municipal ones as zero
    // amounts, which is why DinheiroSempre is used here and not Dinheiro, whose zero is a dash.
    if (!Zero(t.vTotTribFed) || !Zero(t.vTotTribEst) || !Zero(t.vTotTribMun))
        return tres(TfrlXDANFSeRLPadraoNacional::DinheiroSempre(t.vTotTribFed),
                    TfrlXDANFSeRLPadraoNacional::DinheiroSempre(t.vTotTribEst),
                    TfrlXDANFSeRLPadraoNacional::DinheiroSempre(t.vTotTribMun));
    if (!Zero(t.pTotTribFed) || !Zero(t.pTotTribEst) || !Zero(t.pTotTribMun))
        return tres(perc(t.pTotTribFed), perc(t.pTotTribEst), perc(t.pTotTribMun));
    if (!Zero(t.pTotTribSN)) return "Simples Nacional: " + perc(t.pTotTribSN);
    return tres("R$ 0,00", "R$ 0,00", "R$ 0,00");
}

// A date of zero or less counts as not informed and gives an empty text instead of the calendar's
// base date.
std::string Data(TDateTime d) { return d > 0 ? platform::FormatDateTime("dd/mm/yyyy", d) : std::string(); }
// In the format, mm is already the month, so the minutes are written nn.
std::string DataHora(TDateTime d) { return d > 0 ? platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", d) : std::string(); }

}  // namespace

// The bands are built before any note is known, which works because MontarBandas only stores
// callbacks that read FNFSe and FDANFSe at print time. Those callbacks capture this, so the form
// must stay at the same address while its report is in use; the base class forbids copying.
TfrlXDANFSeRLPadraoNacional::TfrlXDANFSeRLPadraoNacional() { MontarBandas(); }

TClasseFormDANFSe TfrlXDANFSeRLPadraoNacional::Classe() {
    TClasseFormDANFSe c;
    // Each call returns a new form that belongs to the caller. The form carries the state of one
    // note, so a form per note keeps them apart.
    c.Criar = [] { return std::make_unique<TfrlXDANFSeRLPadraoNacional>(); };
    // The setter is static: it changes the marker for every form, not for one built by Criar.
    c.DefinirQuebradeLinha = &TfrlXDANFSeRLPadraoNacional::DefinirQuebradeLinha;
    return c;
}

TClasseFormDANFSe ClasseFormDANFSe() { return TfrlXDANFSeRLPadraoNacional::Classe(); }

// Takes effect on any form whose complementary information has not been prepared yet, because band
// 14 reads the marker at print time and not when the form is created.
void TfrlXDANFSeRLPadraoNacional::DefinirQuebradeLinha(const std::string& marcador) {
    std::lock_guard<std::mutex> g(travaMarcador);
    Marcador() = marcador;
}

// Returns a copy, made while the lock is still held, so the caller can go on using it after
// another thread changes the marker.
std::string TfrlXDANFSeRLPadraoNacional::QuebraLinhaDANFSe() {
    std::lock_guard<std::mutex> g(travaMarcador);
    return Marcador();
}

// Zero prints as a dash. The test is on the absolute value, so a negative amount such as -12.5 is
// still printed as money.
std::string TfrlXDANFSeRLPadraoNacional::Dinheiro(double v) {
    return Zero(v) ? std::string("-") : "R$ " + platform::FormatFloatBr(v);
}
// For the places where a zero must be seen as an amount: the approximate taxes and the final total
// of band 13.
std::string TfrlXDANFSeRLPadraoNacional::DinheiroSempre(double v) { return "R$ " + platform::FormatFloatBr(v); }
std::string TfrlXDANFSeRLPadraoNacional::Percentual(double v) {
    return Zero(v) ? std::string("-") : platform::FormatFloatBr(v) + "%";
}

// The length is measured in UTF-8 characters and not in bytes, so an accented letter is neither
// counted twice nor cut in half. A name of 65 characters is left whole; one of 66 becomes its
// first 65 plus "...", 68 in all.
std::string TfrlXDANFSeRLPadraoNacional::Nome(const std::string& nome) {
    return platform::Utf8Length(nome) > 65 ? platform::Utf8Left(nome, 65) + "..." : nome;
}

// Only the complement takes its separator away when empty: "Rua A", "10", "", "Centro" give "Rua
// A, 10, Centro", and with "Sala 2" the result is "Rua A, 10, Sala 2, Centro". Missing street,
// number or district leave their commas. Above 77 characters the text is cut to 77 plus "...", so
// it never passes 80.
std::string TfrlXDANFSeRLPadraoNacional::LinhaEndereco(const std::string& xLgr, const std::string& nro,
                                                       const std::string& xCpl, const std::string& xBairro) {
    if (xLgr.empty() && nro.empty() && xCpl.empty() && xBairro.empty()) return {};
    std::string s = xLgr + ", " + nro + ", " + (xCpl.empty() ? std::string() : xCpl + ", ") + xBairro;
    return platform::Utf8Length(s) > 77 ? platform::Utf8Left(s, 77) + "..." : s;
}

// Must run once per form, since each call adds the bands to the report again. It sets only what
// doesn't depend on the note: positions, captions, fonts and callbacks. A value control added here
// stays empty until the band's handler writes to it.
void TfrlXDANFSeRLPadraoNacional::MontarBandas() {
    TRLReport& r = RLNFSe;
    // The report-level handler sets detalhar_, which the callbacks of bands 07 and 08 depend on,
    // so it has to run before them.
    r.BeforePrint = [this](TRLReport&) { RLNFSeBeforePrint(); };
    const TRLBordas moldura{true, true, true, true};
    const TRLBordas lados{false, true, true, true};

    // 01: logos and header.
    {
        auto& b = r.AdicionarBanda(TRLTipoBanda::btCabecalho, "rlbBanda01_Logos", 69);
        b.Bordas = moldura;
        b.Adicionar<TRLImagem>("rliLogo", QRectF(4, 3, 251, 63));
        b.Label("rllDANFSe", 260, 6, 232, 16, "DANFSe v2.0", {14, true}, TRLAlinhamento::taCentro);
        b.Label("rllDocumento", 260, 24, 232, 13, "Documento Auxiliar da NFS-e", {10, true}, TRLAlinhamento::taCentro);
        b.Label("rllHomologacao", 260, 44, 232, 13, "NFS-e emitida em Homologação", {10, true, QColor(200, 0, 0)},
                TRLAlinhamento::taCentro);
        b.MemoTexto("rlmMunicipio", 500, 5, 248, 33, kValor);
        auto& pag = b.Label("rllPagina", 500, 52, 248, 12, "Página: ", kLegenda);
        // No handler in this form writes the page number; the Info setting leaves that to the
        // report, which follows the caption.
        pag.Info = TRLInfo::itPaginaDeTotal;
        b.BeforePrint = [this](TRLBanda& banda, bool&) { rlbBanda01_LogosBeforePrint(banda); };
    }
    // 02: identification of the note.
    {
        auto& b = r.AdicionarBanda(TRLTipoBanda::btCabecalho, "rlbBanda02_Ide_NFSe", 120);
        b.Bordas = moldura;
        Campo(b, "ChaveAcesso", 4, 4, 530, "CHAVE DE ACESSO DA NFS-E", kLegenda, {11, true});
        Campo(b, "Numero", 4, 35, 187, "NÚMERO DA NFS-E", kLegenda, {10, true});
        Campo(b, "Competencia", 195, 35, 129, "COMPETÊNCIA DA NFS-E", kLegenda, {10, false});
        Campo(b, "DataEmissao", 328, 35, 210, "DATA E HORA DA EMISSÃO DA NFS-E", kLegenda, {10, false});
        Campo(b, "NumeroDPS", 4, 62, 187, "NÚMERO DA DPS", kLegenda, {10, false});
        Campo(b, "SerieDPS", 195, 62, 129, "SÉRIE DA DPS", kLegenda, {10, false});
        Campo(b, "DataEmissaoDPS", 328, 62, 210, "DATA E HORA DA EMISSÃO DA DPS", kLegenda, {10, false});
        Campo(b, "Emitente", 4, 92, 187, "EMITENTE DA NFS-E", kLegenda, {10, false});
        Campo(b, "Situacao", 195, 92, 129, "SITUAÇÃO DA NFS-E", kLegenda, {10, false});
        Campo(b, "Finalidade", 328, 92, 210, "FINALIDADE", kLegenda, {10, false});
        // The QR code at the right edge, large enough for a reader at 100 dpi; its
        // explanation beside it.
        b.Adicionar<TRLQRCode>("rliQRCode", QRectF(637, 6, 108, 108));
        // The explanation is three separate right-aligned labels, 9 pixels apart. They end at 388
        // + 246 = 634, just short of the QR code, which starts at 637; moving one means moving the
        // other.
        const TRLFonte pequena{7, false};
        b.Label("rllAutenticidade1", 388, 6, 246, 10, "A autenticidade desta NFS-e pode ser verificada", pequena,
                TRLAlinhamento::taDireita);
        b.Label("rllAutenticidade2", 388, 15, 246, 10, "pela leitura deste código QR ou pela consulta da", pequena,
                TRLAlinhamento::taDireita);
        b.Label("rllAutenticidade3", 388, 24, 246, 10, "chave de acesso no portal nacional da NFS-e", pequena,
                TRLAlinhamento::taDireita);
        b.BeforePrint = [this](TRLBanda& banda, bool&) { rlbBanda02_Ide_NFSeBeforePrint(banda); };
    }
    // 03: provider.
    {
        auto& b = r.AdicionarBanda(TRLTipoBanda::btTitulo, "rlbBanda03_Emitente", 110);
        b.Bordas = lados;
        Parte(b, "PRESTADOR / FORNECEDOR");
        // The party rows end at 80, so this extra row starts at 82 and ends at 106, inside the
        // band's 110 pixels.
        Campo(b, "SimplesNacional", 4, 82, 400, "Simples Nacional na Data de Competência");
        Campo(b, "RegimeSN", 408, 82, 340, "Regime de Apuração Tributária pelo SN");
        b.BeforePrint = [this](TRLBanda& banda, bool&) { rlbBanda03_EmitenteBeforePrint(banda); };
    }
    // 04: taker.
    {
        auto& b = r.AdicionarBanda(TRLTipoBanda::btTitulo, "rlbBanda04_Tomador", 84);
        b.Bordas = lados;
        Parte(b, "TOMADOR / ADQUIRENTE");
        b.BeforePrint = [this](TRLBanda& banda, bool&) { rlbBanda04_TomadorBeforePrint(banda); };
    }
    // 05: recipient of the operation; 06: intermediary.
    for (const auto& [nome, titulo, naoIdentificado] :
         {std::tuple{"rlbBanda05_Destinatario", "DESTINATÁRIO DA OPERAÇÃO",
                     "DESTINATÁRIO DO SERVIÇO NÃO IDENTIFICADO NA NFS-e"},
          std::tuple{"rlbBanda06_Intermediario", "INTERMEDIÁRIO DA OPERAÇÃO",
                     "INTERMEDIÁRIO DO SERVIÇO NÃO IDENTIFICADO NA NFS-e"}}) {
        // Character 9 of the name is the second digit of the band number ("rlbBanda05_..."), and
        // it selects both the height here and the handler below. Renaming these bands would break
        // both choices. The heights 83 and 87 appear again in the handlers' calls to EstadoParte
        // and must be kept equal.
        auto& b = r.AdicionarBanda(TRLTipoBanda::btTitulo, nome, nome[9] == '5' ? 83 : 87);
        b.Bordas = lados;
        Parte(b, QString::fromUtf8(titulo));
        // Occupies the same area as the party's fields, which is harmless because EstadoParte
        // never shows both. It ends at 16, within the 20 pixels left to a band without a party.
        b.Label("lblNaoIdentificado", 0, 4, kLargura, 12, QString::fromUtf8(naoIdentificado), kTitulo,
                TRLAlinhamento::taCentro);
        if (nome[9] == '5')
            b.BeforePrint = [this](TRLBanda& banda, bool&) { rlbBanda05_DestinatarioBeforePrint(banda); };
        else
            b.BeforePrint = [this](TRLBanda& banda, bool&) { rlbBanda06_IntermediarioBeforePrint(banda); };
    }
    // 07: the service.
    {
        auto& b = r.AdicionarBanda(TRLTipoBanda::btTitulo, "rlbBanda07_ServicoPrestado", 84);
        b.Bordas = lados;
        b.Label("lblTitulo", 4, 2, 400, 11, "SERVIÇO PRESTADO", kTitulo);
        Campo(b, "CodTributacao", 4, 16, 400, "Código de Tributação Nacional / Municípal");
        Campo(b, "CodNBS", 408, 16, 148, "Código NBS");
        Campo(b, "LocalPrestacao", 560, 16, 188, "Local da Prestação / Sigla UF / País");
        b.MemoTexto("rlmDescTributacao", 4, 40, 744, 12, kValor);
        // This caption and the memo under it are for the undetailed layout only; with detailed
        // items both are hidden and the item band carries the descriptions.
        b.Label("lblDescricao", 4, 56, 400, 11, "Descrição do Serviço", kLegenda);
        b.MemoTexto("rlmDescricao", 4, 68, 744, 12, kValor);
        b.BeforePrint = [this](TRLBanda& banda, bool&) { rlbBanda07_ServicoPrestadoBeforePrint(banda); };
    }
    // 08 and 09: the detailed items.
    {
        auto& h = r.AdicionarBanda(TRLTipoBanda::btDetalhe, "rlbBanda08_CabecalhoItens", 20);
        h.Bordas = lados;
        h.Label("lblItDescricao", 4, 5, 300, 11, "Descrição", kLegendaGrade);
        // The left edges and widths of these captions are repeated in the item band below. A
        // column changed in one must be changed in the other or the figures will no longer line
        // up.
        h.Label("lblItValorUnitario", 308, 5, 84, 11, "Valor Unitário", kLegendaGrade, TRLAlinhamento::taDireita);
        h.Label("lblItQtde", 396, 5, 60, 11, "Qtde", kLegendaGrade, TRLAlinhamento::taDireita);
        h.Label("lblItValorServico", 460, 5, 90, 11, "Valor do Serviço", kLegendaGrade, TRLAlinhamento::taDireita);
        h.Label("lblItBaseCalc", 554, 5, 96, 11, "Base Cálc. (%)", kLegendaGrade, TRLAlinhamento::taDireita);
        h.Label("lblItValorISS", 654, 5, 94, 11, "Valor ISS", kLegendaGrade, TRLAlinhamento::taDireita);
        // The heading follows the detail choice alone, not the number of items.
        h.BeforePrint = [this](TRLBanda&, bool& imprimir) { imprimir = detalhar_; };
        auto& d = r.AdicionarBanda(TRLTipoBanda::btDetalhe, "rlbBanda08_ItensServico", 16);
        d.Bordas = {false, true, true, false};
        d.MemoTexto("rlmItDescricao", 4, 2, 300, 12, kValor);
        d.Label("ItValorUnitario", 308, 2, 84, 12, "", kValor, TRLAlinhamento::taDireita);
        d.Label("ItQuantidade", 396, 2, 60, 12, "", kValor, TRLAlinhamento::taDireita);
        d.Label("ItValorServico", 460, 2, 90, 12, "", kValor, TRLAlinhamento::taDireita);
        d.Label("ItBaseCalculo", 554, 2, 96, 12, "", kValor, TRLAlinhamento::taDireita);
        d.Label("ItValorISS", 654, 2, 94, 12, "", kValor, TRLAlinhamento::taDireita);
        // Gives the number of times the band is repeated, one per service item. Returning 0 when
        // detail is off or no note is set keeps the item handler from being asked for an item that
        // doesn't exist.
        d.Registros = [this] { return detalhar_ && FNFSe ? FNFSe->Servico.ItemServico.Count() : 0; };
        d.BeforePrint = [this](TRLBanda& banda, bool&) { rlbBanda08_ItensServicoBeforePrint(banda); };
    }
    // 10: municipal taxation.
    {
        auto& b = r.AdicionarBanda(TRLTipoBanda::btSumario, "rlbBanda10_TributacaoMunicipal", 115);
        b.Bordas = moldura;
        b.Label("lblTitulo", 4, 2, 400, 11, "TRIBUTAÇÃO MUNICIPAL (ISSQN)", kTitulo);
        // The cells of a full row must add up to four columns: the first row is 1 + 2 + 1. The
        // last top, 89, plus the 24 pixels of a field gives 113, which fits the band's 115.
        Grade(b,
              {{{"TribISSQN", "Tipo de Tributação do ISSQN"},
                {"LocIncid", "Município / Sigla UF / Pais de Incidência do ISSQN", 2},
                {"RegEspTrib", "Regime Especial de Tributação"}},
               {{"TpImunidade", "Tipo de Imunidade do ISSQN"},
                {"Suspensao", "Suspensão da Exigibilidade do ISSQN"},
                {"NumProcesso", "Núm. do Processo Suspensão"},
                {"BeneficioMun", "Beneficio Municipal"}},
               {{"CalculoBM", "Cálculo do BM"},
                {"TotalDeducoes", "Total Deduções/Reduções"},
                {"DescIncond", "Desconto Incondicionando"},
                {"BCISSQN", "BC ISSQN"}},
               {{"AliqAplicada", "Alíquota Aplicada"},
                {"RetencaoISSQN", "Retenção do ISSQN"},
                {"ISSQNApurado", "ISSQN Apurado"}}},
              {14, 39, 64, 89});
        b.BeforePrint = [this](TRLBanda& banda, bool&) { rlbBanda10_TributacaoMunicipalBeforePrint(banda); };
    }
    // 11: federal taxation.
    {
        auto& b = r.AdicionarBanda(TRLTipoBanda::btSumario, "rlbBanda11_TributacaoFederal", 60);
        b.Bordas = moldura;
        b.Label("lblTitulo", 4, 2, 400, 11, "TRIBUTAÇÃO FEDERAL (EXCETO CBS)", kTitulo);
        Grade(b,
              {{{"IRRF", "IRRF"},
                {"CPRetida", "Contribuição Previdenciária-Retida"},
                {"ContribRetidas", "Contribuições Sociais-Retidas"},
                {"DescContribRetidas", "Descrição Contrib. Sociais-Retidas"}},
               {{"PIS", "PIS - Débito Apuração Própria"}, {"COFINS", "COFINS-Débito Apuração Própria"}}},
              {14, 36});
        b.BeforePrint = [this](TRLBanda& banda, bool&) { rlbBanda11_TributacaoFederalBeforePrint(banda); };
    }
    // 12: IBS and CBS.
    {
        auto& b = r.AdicionarBanda(TRLTipoBanda::btSumario, "rlbBanda12_TributacaoFederalIBSCBS", 112);
        b.Bordas = moldura;
        b.Label("lblTitulo", 4, 2, 400, 11, "TRIBUTAÇÃO IBS / CBS", kTitulo);
        // The operation indicator shares its field with the place of incidence, so it spans three
        // columns beside the single CST cell.
        Grade(b,
              {{{"CSTClassTrib", "CST / cClassTrib"},
                {"IndOp", "Indicador de Operação / Código IBGE Incidência / Município Incidência / Sigla UF", 3}},
               {{"ExclusoesBC", "Exclusões e Reduções da BC"},
                {"BCIBSCBS", "BC após Exclusões e Reduções"},
                {"RedAliq", "Red. Alíquota IBS / Red. Alíquota CBS"},
                {"AliqIBS", "Alíq. - IBS UF / IBS Mun"}},
               {{"AliqEfetMun", "Alíq. Efetiva Municípal - IBS"},
                {"ValorIBSMun", "Valor Apurado Municipal - IBS"},
                {"AliqEfetUF", "Alíq. Efetiva Estadual - IBS"},
                {"ValorIBSUF", "Valor Apurado Estadual - IBS"}},
               {{"ValorIBSTot", "Valor Total Apurado - IBS"},
                {"AliqCBS", "Alíquota - CBS"},
                {"AliqEfetCBS", "Alíq. Efetiva - CBS"},
                {"ValorCBS", "Valor Total Apurado - CBS"}}},
              {14, 39, 64, 89});
        b.BeforePrint = [this](TRLBanda& banda, bool&) { rlbBanda12_TributacaoFederalIBSCBSBeforePrint(banda); };
    }
    // 13: totals.
    {
        auto& b = r.AdicionarBanda(TRLTipoBanda::btSumario, "rlbBanda13_ValorTotaNFSe", 63);
        b.Bordas = moldura;
        b.Label("lblTitulo", 4, 2, 400, 11, "VALOR TOTAL DA NFS-E", kTitulo);
        Grade(b,
              {{{"ValorServico", "Valor da Operação / Serviço"},
                {"DescIncondTotal", "Desconto Incondicionado"},
                {"DescCond", "Desconto Condicionado"},
                {"TotalRetencoes", "Total das Retenções (ISSQN / Federais)"}},
               {{"ValorLiquido", "Valor Líquido da NFS-e"},
                {"TotalIBSCBS", "Total do IBS/CBS"},
                {"ValorLiquidoIBSCBS", "Valor Líquido da NFS-e + IBS/CBS"}}},
              {14, 38});
        b.BeforePrint = [this](TRLBanda& banda, bool&) { rlbBanda13_ValorTotaNFSeBeforePrint(banda); };
    }
    // 14: complementary information and the large label.
    {
        auto& b = r.AdicionarBanda(TRLTipoBanda::btSumario, "rlbBanda14_InformacoesComplementares", 59);
        b.Bordas = lados;
        b.Label("lblTitulo", 4, 2, 400, 11, "INFORMAÇÕES COMPLEMENTARES", kTitulo);
        b.MemoTexto("rlmInfComplementares", 4, 14, 744, 12, kValor);
        // The caption and visibility given here are only the design state. The band's handler sets
        // both again for each note, choosing between test environment, cancelled and replaced.
        b.Label("rllMsgTeste", 4, 30, 744, 24, "AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL",
                {18, true, QColor(200, 0, 0)}, TRLAlinhamento::taCentro);
        b.BeforePrint = [this](TRLBanda& banda, bool&) { rlbBanda14_InformacoesComplementaresBeforePrint(banda); };
    }
    // 16: the printing user and the software credit.
    {
        auto& b = r.AdicionarBanda(TRLTipoBanda::btSumario, "rlbBanda16_Sistema", 18);
        // The two labels divide the width of 752 into 470 for the user and 282 for the system,
        // without overlapping.
        b.Label("rllDataHoraImpressao", 0, 4, 470, 11, "", {8, false});
        b.Label("rllSistema", 470, 4, 282, 11, "", {8, false}, TRLAlinhamento::taDireita);
        b.BeforePrint = [this](TRLBanda& banda, bool& imprimir) { rlbBanda16_SistemaBeforePrint(banda, imprimir); };
    }
    // The receipt stub.
    {
        auto& b = r.AdicionarBanda(TRLTipoBanda::btSumario, "rlbCanhoto", 55);
        b.Bordas = moldura;
        b.Label("lblData", 4, 4, 180, 11, "DATA", kLegenda);
        b.Label("lblDataLinha", 4, 30, 180, 12, "_______ / _______ / __________", kValor);
        b.Label("lblAssinatura", 190, 4, 300, 11, "Identificação e Assinatura do Recebedor", kLegenda);
        // A rectangle of height 0 makes a horizontal line, the one the receiver signs on.
        b.Adicionar<TRLLinha>("linAssinatura", QRectF(190, 40, 300, 0));
        b.Label("lblNumeroChave", 496, 4, 252, 11, "N. NFS-e / Chave NFS-e", kLegenda);
        b.Label("CanhotoNumero", 496, 17, 252, 12, "", {10, true});
        b.Label("CanhotoChave", 496, 32, 252, 12, "", {7, false});
        b.BeforePrint = [this](TRLBanda& banda, bool& imprimir) { rlbCanhotoBeforePrint(banda, imprimir); };
    }
}

// There is nothing left to build once the note is set, because the constructor has already added
// the bands. Calling MontarBandas here would add them all a second time.
void TfrlXDANFSeRLPadraoNacional::Montar() {}

// Prepares the state that the band handlers rely on. Here a missing component, provider or note is
// tolerated: the detail is then off and the title has no number.
void TfrlXDANFSeRLPadraoNacional::RLNFSeBeforePrint() {
    auto* c = ObterFscNFSe();
    detalhar_ = c && c->Provider() ? c->Provider()->DetalharServico() : false;
    itemIndice_ = 0;
    RLNFSe.Titulo = Qs("NFS-e: " + (FNFSe ? FNFSe->Numero : std::string()));
    if (FDANFSe) TDFeReportFortes::AplicarMargens(RLNFSe, *FDANFSe);
    // The memo is hidden here, at report level, while the handler of band 07 hides its caption and
    // reduces the band's height. The three effects follow the same flag and belong together.
    if (auto* b = RLNFSe.Localizar("rlbBanda07_ServicoPrestado")) b->Texto("rlmDescricao").Visivel = !detalhar_;
}

void TfrlXDANFSeRLPadraoNacional::rlbBanda01_LogosBeforePrint(TRLBanda& b) {
    // The cast is valid because MontarBandas adds "rliLogo" as a TRLImagem; changing the control's
    // type there requires changing it here.
    auto& logo = static_cast<TRLImagem&>(*b.Localizar("rliLogo"));
    TDFeReportFortes::CarregarImagemLogo(logo, FDANFSe ? FDANFSe->LogoNFSe : std::string());
    // This is the environment recorded in the note. The large warning in band 14 goes by the
    // Producao of the component, so the two are controlled separately.
    const bool homologacao = FNFSe->Producao == TnfseSimNao::snNao;
    b.Localizar("rllHomologacao")->Visivel = homologacao;
    const auto& i = FNFSe->infNFSe;
    b.Texto("rlmMunicipio")
        .Texto("Município: " + i.xLocEmi + "/" + i.UFLocEmi + "\nAmbiente Gerador: " + TambGerParaDescricao(i.ambGer) +
               "\nTipo Ambiente: " + (homologacao ? "Homologação" : "Produção"));
}

void TfrlXDANFSeRLPadraoNacional::rlbBanda02_Ide_NFSeBeforePrint(TRLBanda& b) {
    const TNFSe& n = *FNFSe;
    // The access key is used only when it has exactly 50 characters; with any other length, empty
    // included, the verification code is printed in its place.
    Valor(b, "ChaveAcesso", platform::Utf8Length(n.ChaveAcesso) == 50 ? n.ChaveAcesso : n.CodigoVerificacao);
    Valor(b, "Numero", n.Numero);
    Valor(b, "Competencia", Data(n.Competencia));
    Valor(b, "DataEmissao", DataHora(n.DataEmissao));
    Valor(b, "NumeroDPS", n.IdentificacaoRps.Numero);
    Valor(b, "SerieDPS", n.IdentificacaoRps.Serie);
    Valor(b, "DataEmissaoDPS", DataHora(n.DataEmissaoRps));
    // Whatever is neither provider nor taker falls into the last text, so a new issuer kind would
    // be printed as intermediary until it gets its own case.
    Valor(b, "Emitente",
          n.tpEmit == TtpEmit::tePrestador ? "Prestador do Serviço"
          : n.tpEmit == TtpEmit::teTomador ? "Tomador do Serviço"
                                           : "Intermediário do Serviço");
    Valor(b, "Situacao", DescricaoCStatNFSe(n.infNFSe.cStat));
    Valor(b, "Finalidade", TfinNFSeParaDescricao(n.IBSCBS.finNFSe));
    auto& qr = static_cast<TRLQRCode&>(*b.Localizar("rliQRCode"));
    // A link too long for a QR symbol leaves the code out; the rest of the page prints.
    qr.Matriz = n.Link.empty() ? TQRCodeMatriz{} : PaintQrBitmap(n.Link, 1);
    // An empty matrix covers both cases, a note without a link and a link that could not be
    // encoded.
    qr.Visivel = !qr.Matriz.Vazia();
}

void TfrlXDANFSeRLPadraoNacional::rlbBanda03_EmitenteBeforePrint(TRLBanda& b) {
    const TNFSe& n = *FNFSe;
    const auto& e = n.infNFSe.emit;
    DadosParte d =
        DeEndereco(Documento(e.Identificacao.NIF, e.Identificacao.CNPJCPF), e.Identificacao.InscricaoMunicipal,
                   e.Contato.Telefone, e.RazaoSocial, e.Endereco, e.Contato.Email);
    // Replaces the text DeEndereco composed: the municipality code now comes from the note's
    // Prestador, while the CEP remains that of the issuer in infNFSe. It must come after
    // DeEndereco and before PreencherParte.
    d.ibgeCep = Juntar(n.Prestador.Endereco.CodigoMunicipio, " / ", platform::FormatarCEP(e.Endereco.CEP));
    PreencherParte(b, d);
    Valor(b, "SimplesNacional",
          n.OptanteSN == TOptanteSN::osnNaoOptante   ? "Não Optante"
          : n.OptanteSN == TOptanteSN::osnOptanteMEI ? "Optante - Microempreendedor Individual (MEI)"
                                                     : "Optante - MicroEmpresa EPP");
    // The assessment regime is stated only for osnOptanteMEEPP; a provider outside the Simples or
    // an MEI keeps the dash, whatever RegimeApuracaoSN holds.
    std::string regime = "-";
    if (n.OptanteSN == TOptanteSN::osnOptanteMEEPP)
        regime = n.RegimeApuracaoSN == TRegimeApuracaoSN::raFederaisMunicipalpeloSN ? "Federais e Municipal pelo SN"
                 : n.RegimeApuracaoSN == TRegimeApuracaoSN::raFederaisSN            ? "Federais pelo SN"
                                                                                    : "Federais e Municipal fora SN";
    Valor(b, "RegimeSN", regime);
}

void TfrlXDANFSeRLPadraoNacional::rlbBanda04_TomadorBeforePrint(TRLBanda& b) {
    // Unlike bands 05 and 06, this band has no not-identified caption: a taker without data leaves
    // the captions with blank values.
    const auto& t = FNFSe->Tomador;
    PreencherParte(
        b, DeEndereco(Documento(t.Identificacao.NIF, t.Identificacao.CNPJCPF), t.Identificacao.InscricaoMunicipal,
                      t.Contato.Telefone, t.RazaoSocial, t.Endereco, t.Contato.Email));
}

void TfrlXDANFSeRLPadraoNacional::rlbBanda05_DestinatarioBeforePrint(TRLBanda& b) {
    const auto& d = FNFSe->IBSCBS.dest;
    // The name alone decides. A recipient with a document but no name is shown as not identified.
    const bool identificado = !d.RazaoSocial.empty();
    EstadoParte(b, identificado, 83);
    if (!identificado) {
        PreencherParte(b, {});
        return;
    }
    const auto& e = d.Endereco;
    DadosParte p;
    p.documento = Documento(d.NIF, d.CNPJCPF);
    p.im = d.InscricaoMunicipal;
    p.fone = platform::FormatarFone(d.Telefone);
    p.nome = Nome(d.RazaoSocial);
    // The address is taken as foreign only if it has no municipality code and does have a foreign
    // postal code. Everything else follows the national branch.
    if (e.endNac.cMun == 0 && !e.endExt.cEndPost.empty()) {
        // Abroad: the city and region as written, and the postal code as written.
        p.municipio = Juntar(e.endExt.xCidade, "/", e.endExt.xEstProvReg);
        p.ibgeCep = IbgeCep({}, e.endExt.cEndPost, true);
    } else {
        p.municipio = Juntar(e.xMunicipio, "/", e.endNac.UF);
        // A missing code is passed as empty text; converting it directly would print "0" as the
        // IBGE code.
        p.ibgeCep = IbgeCep(e.endNac.cMun ? std::to_string(e.endNac.cMun) : std::string(), e.endNac.CEP, false);
    }
    p.endereco = LinhaEndereco(e.xLgr, e.nro, e.xCpl, e.xBairro);
    p.email = d.Email;
    PreencherParte(b, p);
}

void TfrlXDANFSeRLPadraoNacional::rlbBanda06_IntermediarioBeforePrint(TRLBanda& b) {
    // Follows the same steps as band 05, but the intermediary has the common address type, so
    // DeEndereco can compose the texts.
    const auto& i = FNFSe->Intermediario;
    const bool identificado = !i.RazaoSocial.empty();
    EstadoParte(b, identificado, 87);
    if (!identificado) {
        PreencherParte(b, {});
        return;
    }
    PreencherParte(
        b, DeEndereco(Documento(i.Identificacao.NIF, i.Identificacao.CNPJCPF), i.Identificacao.InscricaoMunicipal,
                      i.Contato.Telefone, i.RazaoSocial, i.Endereco, i.Contato.Email));
}

void TfrlXDANFSeRLPadraoNacional::rlbBanda07_ServicoPrestadoBeforePrint(TRLBanda& b) {
    // The reference is not const because the country code of the service may be filled in below.
    TNFSe& n = *FNFSe;
    auto& s = n.Servico;
    std::string cod;
    // The list item is expected as six digits without punctuation and is split into pairs:
    // "010701" becomes "01.07.01". With the municipal code "001" the field shows "01.07.01/001".
    if (!s.ItemListaServico.empty())
        cod = platform::Utf8Copy(s.ItemListaServico, 0, 2) + "." + platform::Utf8Copy(s.ItemListaServico, 2, 2) + "." +
              platform::Utf8Copy(s.ItemListaServico, 4, 2);
    if (!s.CodigoTributacaoMunicipio.empty()) cod += "/" + s.CodigoTributacaoMunicipio;
    Valor(b, "CodTributacao", cod);
    // The municipality's description of the tax code is preferred; the national one is used only
    // when the former is empty.
    b.Texto("rlmDescTributacao").Texto(!n.infNFSe.xTribMun.empty() ? n.infNFSe.xTribMun : n.infNFSe.xTribNac);
    Valor(b, "CodNBS", s.CodigoNBS);
    // The default country is stored in the note itself, not just in the printed text, so code that
    // uses the note after printing finds 1058 there instead of 0.
    if (s.CodigoPais == 0) s.CodigoPais = 1058;
    Valor(b, "LocalPrestacao", s.xMunicipioPrestacao + " / " + CodigoBacenParaSiglaPais(s.CodigoPais));
    b.Texto("rlmDescricao").Texto(s.Discriminacao);
    b.Localizar("lblDescricao")->Visivel = !detalhar_;
    // With the description hidden the band needs less room, so it shrinks from its design height
    // of 84.
    if (detalhar_) b.Altura = 76;
}

void TfrlXDANFSeRLPadraoNacional::rlbBanda08_ItensServicoBeforePrint(TRLBanda& b) {
    // The report counts records from 1 and the item list from 0: the first record, RecNo 1, reads
    // item 0. Registros limits the records to the number of items, which keeps this index in
    // range.
    itemIndice_ = RLNFSe.RecNo() - 1;
    const auto& it = FNFSe->Servico.ItemServico.ObterItem(itemIndice_);
    b.Texto("rlmItDescricao").Texto(it.Descricao);
    // The item columns use the plain number format, with neither currency sign nor dash, so a zero
    // is printed as a number.
    Valor(b, "ItValorUnitario", platform::FormatFloatBr(it.ValorUnitario));
    Valor(b, "ItQuantidade", platform::FormatFloatBr(it.Quantidade));
    Valor(b, "ItValorServico", platform::FormatFloatBr(it.ValorTotal));
    Valor(b, "ItBaseCalculo", platform::FormatFloatBr(it.BaseCalculo));
    Valor(b, "ItValorISS", platform::FormatFloatBr(it.ValorIss));
}

void TfrlXDANFSeRLPadraoNacional::rlbBanda10_TributacaoMunicipalBeforePrint(TRLBanda& b) {
    const TNFSe& n = *FNFSe;
    const auto& v = n.Servico.Valores;
    const auto& t = v.tribMun;
    const auto& vn = n.infNFSe.valores;
    Valor(b, "TribISSQN",
          t.tribISSQN == TtribISSQN::tiOperacaoTributavel ? "Operação Tributável"
          : t.tribISSQN == TtribISSQN::tiImunidade        ? "Imunidade"
          : t.tribISSQN == TtribISSQN::tiExportacao       ? "Exportação"
                                                          : "Não Incidência");
    // The country of the result is added only to a known municipality; without the municipality's
    // name the field says "Nenhum" even if a country was given.
    std::string loc = "Nenhum";
    if (!n.infNFSe.xLocIncid.empty()) {
        loc = n.infNFSe.xLocIncid + " / " + n.infNFSe.UFLocIncid;
        if (t.cPaisResult > 0) loc += " / " + CodigoBacenParaSiglaPais(t.cPaisResult);
    }
    Valor(b, "LocIncid", loc);
    // "Nenhum" is the text for any regime the switch doesn't list, so a new enumerator needs a
    // case here to be printed.
    std::string reg = "Nenhum";
    switch (n.RegimeEspecialTributacao) {
        case TnfseRegimeEspecialTributacao::retMicroempresaMunicipal:
            reg = "Microempresa Municipal";
            break;
        case TnfseRegimeEspecialTributacao::retEstimativa:
            reg = "Estimativa";
            break;
        case TnfseRegimeEspecialTributacao::retSociedadeProfissionais:
            reg = "Sociedade Profissionais";
            break;
        case TnfseRegimeEspecialTributacao::retCooperativa:
            reg = "Cooperativa";
            break;
        case TnfseRegimeEspecialTributacao::retOutros:
            reg = "Outros";
            break;
        case TnfseRegimeEspecialTributacao::retISSQNAutonomos:
            reg = "Autonomos";
            break;
        case TnfseRegimeEspecialTributacao::retNotarioRegistrador:
            reg = "Notario Registrador";
            break;
        default:
            break;
    }
    Valor(b, "RegEspTrib", reg);
    std::string imun = "-";
    switch (t.tpImunidade) {
        case TtpImunidade::timImunidade:
            imun = "Imunidade";
            break;
        case TtpImunidade::timPatrimonio:
            imun = "Patrimonio";
            break;
        case TtpImunidade::timTemplos:
            imun = "Templos";
            break;
        case TtpImunidade::timPatrimonioPartidos:
            imun = "Patrimonio Partidos";
            break;
        case TtpImunidade::timLivros:
            imun = "Livros";
            break;
        case TtpImunidade::timFonogramas:
            imun = "Fonogramas";
            break;
        default:
            break;
    }
    Valor(b, "TpImunidade", imun);
    Valor(b, "Suspensao",
          t.tpSusp == TtpSusp::tsDecisaoJudicial ? "Decisão Judicial"
          : t.tpSusp == TtpSusp::tsProcessoAdm   ? "Processo Administrativo"
                                                 : "Não");
    Valor(b, "NumProcesso", t.nProcesso.empty() ? std::string("-") : t.nProcesso);
    // The benefit type in infNFSe takes precedence, and the one in the service's municipal
    // taxation is used only when that is blank. Both are compared as codes, so the trimming
    // matters: " 1 " would otherwise match none of them and print a dash.
    std::string codBM = platform::Trim(vn.tpBM);
    if (codBM.empty()) codBM = TtpBMParaCodigo(t.tpBM);
    Valor(b, "BeneficioMun",
          codBM == "1"   ? "Isenção"
          : codBM == "2" ? "Redução da BC (em porcentagem)"
          : codBM == "3" ? "Redução da BC (em valor)"
          : codBM == "4" ? "Alíquota Diferenciada"
                         : "-");
    Valor(b, "CalculoBM", Dinheiro(vn.vCalcBM));
    // The deduction documents come before the single total. Documents of 100 and 50 print 150 even
    // if ValorDeducoes says 200; without documents, or when they add up to zero, the 200 is
    // printed.
    double deducoes = 0;
    for (const auto& d : v.DocDeducao) deducoes += d->vDeducaoReducao;
    if (Zero(deducoes)) deducoes = v.ValorDeducoes;
    Valor(b, "TotalDeducoes", Dinheiro(deducoes));
    Valor(b, "DescIncond", Dinheiro(v.DescontoIncondicionado));
    // The base, the rate and the tax due come from infNFSe.valores, while the discounts and
    // deductions above are those of the service.
    Valor(b, "BCISSQN", Dinheiro(vn.BaseCalculo));
    Valor(b, "AliqAplicada", Percentual(vn.Aliquota));
    Valor(b, "RetencaoISSQN",
          t.tpRetISSQN == TtpRetISSQN::trRetidoPeloTomador         ? "Retido Pelo Tomador"
          : t.tpRetISSQN == TtpRetISSQN::trRetidoPeloIntermediario ? "Retido Pelo Intermediário"
                                                                   : "Não Retido");
    Valor(b, "ISSQNApurado", Dinheiro(vn.ValorIss));
}

void TfrlXDANFSeRLPadraoNacional::rlbBanda11_TributacaoFederalBeforePrint(TRLBanda& b) {
    const auto& f = FNFSe->Servico.Valores.tribFed;
    // Withholding moves PIS and COFINS from their own fields to the withheld contributions, so
    // they are never shown in both. With PIS 6.50, COFINS 30 and CSLL 10, a withheld note shows
    // dashes for the first two and 46.50 as withheld; otherwise it shows 6.50, 30 and 10.
    const bool retido = f.tpRetPisCofins == TtpRetPisCofins::trpcRetido;
    Valor(b, "IRRF", Dinheiro(f.vRetIRRF));
    Valor(b, "CPRetida", Dinheiro(f.vRetCP));
    Valor(b, "PIS", Dinheiro(retido ? 0 : f.vPis));
    Valor(b, "COFINS", Dinheiro(retido ? 0 : f.vCofins));
    Valor(b, "ContribRetidas", Dinheiro(retido ? f.vPis + f.vRetCSLL + f.vCofins : f.vRetCSLL));
    Valor(b, "DescContribRetidas", TtpRetPisCofinsParaDescricao(f.tpRetPisCofins));
}

void TfrlXDANFSeRLPadraoNacional::rlbBanda12_TributacaoFederalIBSCBSBeforePrint(TRLBanda& b) {
    const TNFSe& n = *FNFSe;
    const auto& g = n.IBSCBS.valores.trib.gIBSCBS;
    const auto& i = n.infNFSe.IBSCBS;
    const auto& iv = i.valores;
    // Unlike Dinheiro and Percentual, this also turns negative values into a dash. The text
    // argument is built before the test, which is fine because formatting has no side effects on
    // the note.
    auto positivo = [](double v, const std::string& texto) { return v > 0.0049 ? texto : std::string("-"); };
    Valor(b, "CSTClassTrib",
          g.CST == TCSTIBSCBS::cstNenhum ? std::string("-") : CSTIBSCBSParaStr(g.CST) + " / " + g.cClassTrib);
    Valor(b, "IndOp",
          n.IBSCBS.cIndOp.empty() ? std::string("-")
                                  : n.IBSCBS.cIndOp + " / " + std::to_string(i.cLocalidadeIncid) + " / " +
                                        i.xLocalidadeIncid + "/" + i.UFLocalidadeIncid);
    // Everything the base leaves out of the service value: vBC = vServ - vDescIncond - vCalcReeRepRes (in the NT 009
    // layout vCalcAjusteBCIBSCBS, which the reader keeps there, and vCalcAjusteBCLocImoveis) - vISSQN - vPis - vCofins
    // + vAjusteBCIBSCBSComExt, so that the two lines add up to the service value when the note's values do.
    const auto& sv = n.Servico.Valores;
    // Example: a service of 1000 with discount 100, ISS 45, PIS 6, COFINS 30 and foreign trade
    // adjustment 1 gives 100 + 45 + 6 + 30 - 1 = 180. The base is then 820, and the two lines add
    // up to 1000. The adjustment is subtracted because it enlarges the base.
    const double exclusoes = sv.DescontoIncondicionado + iv.vCalcReeRepRes + iv.vCalcAjusteBCLocImoveis +
                             n.infNFSe.valores.ValorIss + sv.tribFed.vPis + sv.tribFed.vCofins -
                             sv.vAjusteBCIBSCBSComExt;
    Valor(b, "ExclusoesBC", positivo(exclusoes, Dinheiro(exclusoes)));
    Valor(b, "BCIBSCBS", positivo(iv.vBC, Dinheiro(iv.vBC)));
    // The sum is not a rate; it only tells whether there is any reduction. When one of the three
    // is above zero all are printed, zeros included, in the order state, municipality, CBS, so
    // each keeps its position.
    const double red = iv.uf.pRedAliqUF + iv.mun.pRedAliqMun + iv.fed.pRedAliqCBS;
    Valor(b, "RedAliq",
          red > 0 ? platform::FormatFloatBr(iv.uf.pRedAliqUF) + "% " + platform::FormatFloatBr(iv.mun.pRedAliqMun) +
                        "% " + platform::FormatFloatBr(iv.fed.pRedAliqCBS) + "%"
                  : std::string("-"));
    Valor(b, "AliqIBS",
          iv.uf.pIBSUF + iv.mun.pIBSMun > 0
              ? platform::FormatFloatBr(iv.uf.pIBSUF) + "% " + platform::FormatFloatBr(iv.mun.pIBSMun) + "%"
              : std::string("-"));
    Valor(b, "AliqEfetMun", positivo(iv.mun.pAliqEfetMun, Percentual(iv.mun.pAliqEfetMun)));
    Valor(b, "ValorIBSMun", positivo(i.totCIBS.gIBS.gIBSMunTot.vIBSMun, Dinheiro(i.totCIBS.gIBS.gIBSMunTot.vIBSMun)));
    Valor(b, "AliqEfetUF", positivo(iv.uf.pAliqEfetUF, Percentual(iv.uf.pAliqEfetUF)));
    Valor(b, "ValorIBSUF", positivo(i.totCIBS.gIBS.gIBSUFTot.vIBSUF, Dinheiro(i.totCIBS.gIBS.gIBSUFTot.vIBSUF)));
    Valor(b, "ValorIBSTot", positivo(i.totCIBS.gIBS.vIBSTot, Dinheiro(i.totCIBS.gIBS.vIBSTot)));
    Valor(b, "AliqCBS", positivo(iv.fed.pCBS, Percentual(iv.fed.pCBS)));
    Valor(b, "AliqEfetCBS", positivo(iv.fed.pAliqEfetCBS, Percentual(iv.fed.pAliqEfetCBS)));
    Valor(b, "ValorCBS", positivo(i.totCIBS.gCBS.vCBS, Dinheiro(i.totCIBS.gCBS.vCBS)));
}

void TfrlXDANFSeRLPadraoNacional::rlbBanda13_ValorTotaNFSeBeforePrint(TRLBanda& b) {
    const TNFSe& n = *FNFSe;
    const auto& v = n.Servico.Valores;
    const auto& t = n.infNFSe.IBSCBS.totCIBS;
    Valor(b, "ValorServico", Dinheiro(v.ValorServicos));
    Valor(b, "DescIncondTotal", Dinheiro(v.DescontoIncondicionado));
    Valor(b, "DescCond", Dinheiro(v.DescontoCondicionado));
    Valor(b, "TotalRetencoes", Dinheiro(n.infNFSe.valores.vTotalRet));
    Valor(b, "ValorLiquido", Dinheiro(n.infNFSe.valores.ValorLiquidoNfse));
    Valor(b, "TotalIBSCBS", Dinheiro(t.gCBS.vCBS + t.gIBS.vIBSTot));
    // When the total in the IBS/CBS group is zero, the net value in the service's values takes its
    // place. DinheiroSempre makes this last line show an amount even when both are zero.
    Valor(b, "ValorLiquidoIBSCBS", DinheiroSempre(!Zero(t.vTotNF) ? t.vTotNF : v.ValorLiquidoNfse));
}

void TfrlXDANFSeRLPadraoNacional::rlbBanda14_InformacoesComplementaresBeforePrint(TRLBanda& b) {
    const TNFSe& n = *FNFSe;
    // Read once, so the whole band uses the same marker even if another thread changes it
    // meanwhile.
    const std::string marcador = QuebraLinhaDANFSe();
    // Without a marker there is nothing to search for, and the text is returned as it is.
    auto quebrar = [&](const std::string& s) {
        return marcador.empty() ? s : platform::ReplaceAll(s, marcador, "\r\n");
    };
    std::vector<std::string> linhas;
    if (!n.Servico.CodigoNBS.empty()) linhas.push_back("NBS: " + n.Servico.CodigoNBS);
    const auto& im = n.IBSCBS.imovel;
    // The marker is placed between the two parts and then replaced like any other, so with a
    // marker set they print on separate lines, and without one they stay on the same line. One
    // filled field is enough to print both labels.
    if (!im.cCIB.empty() || !im.inscImobFisc.empty())
        linhas.push_back(quebrar("Cod. CIB: " + im.cCIB + marcador + "Insc. Imob.: " + im.inscImobFisc));
    const auto& obra = n.ConstrucaoCivil;
    if (!obra.CodigoObra.empty() || !obra.inscImobFisc.empty())
        linhas.push_back(quebrar("Cod. Obra: " + obra.CodigoObra + marcador + "Insc. Imob.: " + obra.inscImobFisc));
    if (!n.Servico.Evento.idAtvEvt.empty()) linhas.push_back("Cod. Evt.: " + n.Servico.Evento.idAtvEvt);
    std::vector<std::string> compl_;
    // Fixes the print order: first the text configured in the component, then the note's two
    // texts. Empty ones are left out before joining, so they produce no blank lines.
    for (const std::string* s : std::initializer_list<const std::string*>{
             &FDANFSe->OutrasInformacaoesImp, &n.OutrasInformacoes, &n.InformacoesComplementares})
        if (!s->empty()) compl_.push_back(*s);
    if (!compl_.empty()) {
        std::string s = "Inf. Compl.: ";
        // The marker goes between texts and not before the first: with marker "|", "A" and "B"
        // give "Inf. Compl.: A|B", which quebrar turns into two lines. Markers typed inside the
        // texts themselves break lines at the same step.
        for (std::size_t k = 0; k < compl_.size(); ++k) s += (k ? marcador : std::string()) + compl_[k];
        linhas.push_back(quebrar(s));
    }
    // Added unconditionally, so the memo always has at least this line.
    linhas.push_back("Totais Aproximados dos Tributos cfe. Lei n. 12.741/2012: " +
                     TributosAproximados(n.Servico.Valores.totTrib));
    std::string memo;
    for (std::size_t k = 0; k < linhas.size(); ++k) memo += (k ? "\r\n" : "") + linhas[k];
    b.Texto("rlmInfComplementares").Texto(memo);

    auto& rotulo = b.Texto("rllMsgTeste");
    // The label holds a single message, and the tests run from the weakest to the strongest, each
    // overwriting the one before: test environment, then cancelled, then replaced. The caption is
    // reset first so that it never depends on an earlier print.
    rotulo.Caption = "AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL";
    rotulo.Visivel = FDANFSe->Producao == TnfseSimNao::snNao;
    // Any one of the four signs is enough: the flag set by the application, a cancellation date,
    // or the cancelled state of the note or of its RPS.
    if (FDANFSe->Cancelada || n.NfseCancelamento.DataHora != 0 || n.SituacaoNfse == TStatusNFSe::snCancelado ||
        n.StatusRps == TStatusRPS::srCancelado) {
        rotulo.Caption = "NFS-e CANCELADA";
        rotulo.Visivel = true;
    }
    // Only a note that another one replaced is shown as replaced: its state says so, or the
    // note that replaced it is known. A note carrying `subst` is the one that replaces
    // another; its complementary information names the key it replaces.
    if (n.SituacaoNfse == TStatusNFSe::snSubstituido || !n.NfseSubstituidora.empty()) {
        // Being last, this wins over the cancellation: a note that is both cancelled and replaced
        // is shown as replaced.
        rotulo.Caption = "NFS-e SUBSTITUÍDA";
        rotulo.Visivel = true;
    }
}

void TfrlXDANFSeRLPadraoNacional::rlbBanda16_SistemaBeforePrint(TRLBanda& b, bool& imprimir) {
    auto& data = b.Texto("rllDataHoraImpressao");
    auto& sistema = b.Texto("rllSistema");
    // The print time appears only together with the user; without a user name the whole label is
    // hidden.
    data.Visivel = !FDANFSe->Usuario.empty();
    if (data.Visivel)
        data.Texto("DATA / HORA DA IMPRESSÃO: " + platform::FormatDateTime("DD/MM/YYYY hh:nn:ss", platform::Now()) +
                   " - " + FDANFSe->Usuario);
    sistema.Visivel = !FDANFSe->Sistema.empty();
    sistema.Texto(FDANFSe->Sistema);
    // The band is printed even when both labels are hidden, so it keeps its space on the page.
    imprimir = true;
}

void TfrlXDANFSeRLPadraoNacional::rlbCanhotoBeforePrint(TRLBanda& b, bool& imprimir) {
    // The stub is optional. When the component doesn't ask for it, the band is suppressed and its
    // fields are left unfilled.
    imprimir = FDANFSe->ImprimeCanhoto;
    if (!imprimir) return;
    Valor(b, "CanhotoNumero", FNFSe->Numero);
    Valor(b, "CanhotoChave", FNFSe->CodigoVerificacao);
}

}  // namespace danfse
