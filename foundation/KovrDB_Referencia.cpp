// Reference data: the municipalities, the national service list and the accounting
// firms, read from the files of "./data/" into their tables. Each load runs in one
// transaction: a file that fails half-way leaves the table as it was.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "foundation/KovrApi.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrDB_Interno.h"
#include "foundation/KovrTools.h"
#include "platform/Csv.h"
#include "platform/Resources.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace foundation {

using kovrdb::Falha;

namespace {

// The publisher's download client, one for each missing file.
bool BaixaDoServidor(TArquivoReferencia Qual, std::shared_ptr<IKovrProgresso> Progresso) {
    // The progress object is handed over before the call, so the download reports through the
    // caller's own. Each branch returns the client's own result, which GaranteArquivo ignores: it
    // looks for the file instead.
    TKovrApi api;
    api.Progresso = std::move(Progresso);
    switch (Qual) {
        case TArquivoReferencia::Municipios:
            return api.AtualizaMunicipios();
        case TArquivoReferencia::Contabilidades:
            return api.AtualizaContabilidades();
        case TArquivoReferencia::ListaServicos:
            return api.AtualizaServicos();
    }
    return false;
}

// Guards the function held by Baixa(). RegistraBaixaReferencia writes it and GaranteArquivo copies
// it, both under this lock; the reference Baixa() returns must not be used outside it.
std::mutex g_baixaMutex;
TKovrDB::TBaixaReferencia& Baixa() {
    static TKovrDB::TBaixaReferencia b = BaixaDoServidor;
    return b;
}

// Reads the whole file in binary and splits it by hand, so CR, LF and CRLF each end one line
// whatever system wrote it. Blank lines are kept as empty strings, which leaves skipping them to
// the callers. A file that cannot be opened throws; an empty one gives no lines.
std::vector<std::string> LeLinhas(const std::string& arquivo) {
    std::ifstream f(arquivo, std::ios::binary);
    if (!f) throw platform::EFscException("Não foi possível ler o arquivo " + arquivo);
    std::ostringstream ss;
    ss << f.rdbuf();
    std::string texto = ss.str();
    // A UTF-8 byte order mark would otherwise stick to the first field of the first line and make
    // its code or number fail the checks.
    if (texto.compare(0, 3, "\xEF\xBB\xBF") == 0) texto.erase(0, 3);
    std::vector<std::string> linhas;
    std::string atual;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        char c = texto[i];
        if (c == '\r' || c == '\n') {
            linhas.push_back(atual);
            atual.clear();
            // Steps over the LF of a CRLF pair, which would otherwise add an empty line after each
            // real one: "a\r\nb" gives "a" and "b", not "a", "" and "b".
            if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
        } else {
            atual += c;
        }
    }
    // The last line may lack its line end. A file that does end with one gets no extra empty line.
    if (!atual.empty()) linhas.push_back(atual);
    return linhas;
}

// The states of the municipalities loaded, as ListaUF's query reads them from the table they
// were put in (each state with the first two digits of its codes, in the states' order): only
// when every state is two capital letters with one such prefix, where the engine's grouping and
// order cannot differ from this one; otherwise none, and the query reads them when asked.
class TUFsCarregadas {
  public:
    // Called once for each row inserted. One bad row turns valida_ off for good, since a partial
    // list of states would be worse than none.
    void Junta(const std::string& uf, long long codigo) {
        if (!valida_) return;
        const bool letras = uf.size() == 2 && uf[0] >= 'A' && uf[0] <= 'Z' && uf[1] >= 'A' && uf[1] <= 'Z';
        // Dropping the last five digits of a seven-digit code leaves its state prefix: 3550308 /
        // 100000 = 35.
        const int prefixo = static_cast<int>(codigo / 100000);
        // emplace keeps the prefix first seen for a state, so a later row of that state is
        // compared with it. Rows of one state with prefixes 35 and 36 make the whole list invalid.
        auto [it, nova] = ufs_.emplace(uf, prefixo);
        if (!letras || (!nova && it->second != prefixo)) valida_ = false;
    }
    std::optional<TListaCache> Lista() const {
        if (!valida_ || ufs_.empty()) return std::nullopt;
        TListaCache lista;
        // The map is ordered by its key, so the states come out alphabetically without a sort.
        for (const auto& [uf, prefixo] : ufs_) lista.push_back({uf, prefixo});
        return lista;
    }

  private:
    std::map<std::string, int> ufs_;
    bool valida_ = true;
};

// A whole number: optional sign and digits only, blanks at the ends allowed.
bool InteiroEstrito(const std::string& texto, long long& valor) {
    std::string t = platform::Trim(texto);
    if (t.empty()) return false;
    std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i == t.size()) return false;
    for (std::size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return false;
    // Eighteen digits at most, leading zeros counted, always fit in a long long, so strtoll below
    // cannot overflow.
    if (t.size() - i > 18) return false;
    valor = std::strtoll(t.c_str(), nullptr, 10);
    return true;
}

}  // namespace

// Writes a resource of the program to disk only when the file is not there yet, so a downloaded or
// edited copy is never overwritten. False means nothing was written, either because the file
// exists or because there is no such resource; a failure to create the folder throws.
bool TKovrDB::InstalaRecurso(const std::string& Recurso, const std::string& Arquivo) {
    std::error_code ec;
    if (fs::exists(Arquivo, ec)) return false;
    auto dados = platform::FindResource(Recurso);
    if (!dados || dados->empty()) return false;  // an empty resource ships nothing
    // A copy that cannot be written (a full disk, a file where a folder should be) is an
    // error of the start, not a file that silently stays missing until a note needs it.
    const fs::path destino = fs::absolute(Arquivo, ec).lexically_normal();
    // The path was made absolute first, so that a bare file name also has a parent folder to
    // check. create_directories may return false without an error, which is why ec is tested as
    // well.
    const fs::path pasta = destino.parent_path();
    if (!fs::is_directory(pasta, ec) && !fs::create_directories(pasta, ec) && ec)
        throw platform::EFscException("Não foi possível criar a pasta " + pasta.string() + ": " +
                                      platform::DescreveErroSistema(ec.value()));
    GravaArquivoInteiro(destino.string(), *dados, 0644);
    return true;
}

bool TKovrDB::InstalaMunicipiosPadrao() { return InstalaRecurso("municipios_padrao", "data/municipios.csv"); }

bool TKovrDB::InstalaServicosPadrao() { return InstalaRecurso("servicos_padrao", "data/servicos_nacional.csv"); }

// Replaces the download used by GaranteArquivo; an empty function puts the default client back, so
// the stored one is never empty.
void TKovrDB::RegistraBaixaReferencia(TBaixaReferencia B) {
    std::lock_guard<std::mutex> trava(g_baixaMutex);
    Baixa() = B ? std::move(B) : TBaixaReferencia(BaixaDoServidor);
}

// Tries the cheapest source first: the file on disk, then the copy shipped with the program, then
// the download. The accounting firms have no shipped copy and go straight to the download. The
// answer is whether the file exists at the end, whatever the download returned or threw.
bool TKovrDB::GaranteArquivo(TArquivoReferencia Qual, const std::string& Arquivo, const std::string& Titulo,
                             bool Espera) {
    std::error_code ec;
    if (fs::exists(Arquivo, ec)) return true;
    if (Qual == TArquivoReferencia::Municipios && InstalaMunicipiosPadrao()) return true;
    if (Qual == TArquivoReferencia::ListaServicos && InstalaServicosPadrao()) return true;
    Notifica(100, 0, Titulo, "Tentando baixar do servidor...");
    TBaixaReferencia baixa;
    {
        // Only the copy is made under the lock. The download itself may take long, and holding the
        // mutex through it would block RegistraBaixaReferencia.
        std::lock_guard<std::mutex> trava(g_baixaMutex);
        baixa = Baixa();
    }
    if (baixa) {
        try {
            baixa(Qual, Progresso);
        } catch (const std::exception& e) {
            // A failed download is logged and not passed on; the caller just gets false if the
            // file is still missing.
            GravaLogErro("Download de " + Arquivo, e.what());
        }
        // One pause of three seconds, when the file has not appeared, before the last look.
        // Aguarda, when set, replaces the plain sleep.
        if (Espera && !fs::exists(Arquivo, ec)) {
            if (Aguarda)
                Aguarda(3000);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        }
    }
    return fs::exists(Arquivo, ec);
}

bool TKovrDB::CriaMunicipios() {
    const std::string arquivo = "data/municipios.csv";
    // Outside the try: a missing file returns false with the table untouched, and an error writing
    // the shipped copy leaves with its own message rather than code 503.
    if (!GaranteArquivo(TArquivoReferencia::Municipios, arquivo,
                        "Arquivo de Municípios não encontrado em ./data/municipios.csv!", true))
        return false;
    TUFsCarregadas ufs;
    try {
        TTransacao transacao(*conexao_);
        // The whole file is read before the DELETE, so an unreadable one fails before any row is
        // touched.
        std::vector<platform::CsvRow> linhas = platform::ReadCsvFile(arquivo);
        // Ends any transaction still open, so the DELETE and the INSERTs below share a new one:
        // running a statement starts a transaction when none is active.
        conexao_->Rollback();
        ExecuteSQL("DELETE FROM MUNICIPIOS", false);
        int total = static_cast<int>(linhas.size());
        query_->Close();
        // Set once, outside the loop: the text stays the same, so the prepared statement serves
        // every row and only the parameters change.
        query_->SetSQL("INSERT INTO MUNICIPIOS (CODIGO, NOME, UF) VALUES (:CODIGO, :NOME, :UF)");
        // Starts at 1 to skip the header row. Messages count from one, so i = 1 is reported as
        // "Linha 2". A bad row here stops the load, unlike in the other two lists, where it is
        // skipped.
        for (int i = 1; i < total; ++i) {
            const auto& l = linhas[static_cast<std::size_t>(i)];
            if (l.size() < 3)
                throw platform::EFscException("Linha " + std::to_string(i + 1) + " com menos de três campos");
            long long codigo = 0;
            if (!InteiroEstrito(l[0], codigo) || codigo <= 0 || codigo > INT32_MAX)
                throw platform::EFscException("Linha " + std::to_string(i + 1) + ": código de município inválido \"" +
                                              l[0] + "\"");
            std::string nome = NormalizaTexto(l[1], true, 0);
            NotificaLinha(total, i, "Criando Municípios...", nome);
            query_->ParamByName("CODIGO").SetInteger(codigo);
            query_->ParamByName("NOME").SetString(nome);
            query_->ParamByName("UF").SetString(l[2]);
            query_->ExecSQLSemContagem();
            ufs.Junta(l[2], codigo);
        }
        FimLinhas();
        transacao.Commit();
    } catch (const std::exception& e) {
        // A row that throws skips FimLinhas, so the pending progress line is cleared here.
        linha_ = TLinhaPendente();
        throw Falha("CriaMunicipios", 503, "Erro ao criar tabela municípios!", e.what());
    }
    // Every list goes; the states' is the one just loaded (the settings and the clients' screens
    // ask for it next).
    kovrdb::RecomecaCache(ufs.Lista());
    return true;
}

bool TKovrDB::CriaListaServicos() {
    const std::string arquivo = "data/servicos_nacional.csv";
    if (!GaranteArquivo(TArquivoReferencia::ListaServicos, arquivo,
                        "Arquivo de serviços não encontrado em ./data/servicos_nacional.csv!", false))
        return false;
    try {
        TTransacao transacao(*conexao_);
        std::vector<std::string> linhas = LeLinhas(arquivo);
        conexao_->Rollback();
        ExecuteSQL("DELETE FROM LISTA_SERVICOS", false);
        int total = static_cast<int>(linhas.size());
        int inseridas = 0;
        query_->Close();
        query_->SetSQL("INSERT INTO LISTA_SERVICOS (COD, DESCR) VALUES (:COD, :DESCR)");
        for (int i = 0; i < total; ++i) {
            std::string t = platform::Trim(linhas[static_cast<std::size_t>(i)]);
            // The first semicolon must follow exactly six bytes: "010101;Texto" gives the code
            // "010101" and the description from position 7. Headers and other lines of a different
            // shape are passed over.
            if (t.find(';') != 6) continue;
            std::string cod = t.substr(0, 6);
            if (SoNumeros(cod, false) != cod) continue;
            std::string descr = NormalizaTexto(t.substr(7), false, 500);
            if (descr.empty()) continue;
            NotificaLinha(total, i, "Criando lista de serviços...", descr);
            query_->ParamByName("COD").SetString(cod);
            query_->ParamByName("DESCR").SetString(descr);
            query_->ExecSQLSemContagem();
            ++inseridas;
        }
        FimLinhas();
        // A file without one usable line must not empty the list: the rollback undoes the DELETE
        // and the caller gets false, not an exception.
        if (inseridas == 0) {
            conexao_->Rollback();
            return false;
        }
        // Copies the new descriptions to the registered services in the same transaction. Without
        // the WHERE EXISTS, a service whose code is not in the list would have its description set
        // to NULL.
        ExecuteSQL(
            "UPDATE SERVICOS S SET S.DESCRICAO = (SELECT L.DESCR FROM LISTA_SERVICOS L WHERE L.COD = S.CTRIB_NAC) "
            "WHERE EXISTS (SELECT 1 FROM LISTA_SERVICOS L WHERE L.COD = S.CTRIB_NAC)",
            false);
        transacao.Commit();
    } catch (const std::exception& e) {
        linha_ = TLinhaPendente();
        throw Falha("CriaListaServicos", 606, "Erro ao criar a lista de serviços!", e.what());
    }
    return true;
}

bool TKovrDB::CriaContabilidades() {
    const std::string arquivo = "data/Contabilidade.txt";
    if (!GaranteArquivo(TArquivoReferencia::Contabilidades, arquivo,
                        "Arquivo de contabilidades não encontrado em ./data/Contabilidade.txt!", true))
        return false;
    try {
        TTransacao transacao(*conexao_);
        std::vector<std::string> linhas = LeLinhas(arquivo);
        conexao_->Rollback();
        int total = static_cast<int>(linhas.size());
        query_->Close();
        // No DELETE here: rows are matched by ID, so firms absent from the file stay, and of two
        // lines with the same ID the later one wins.
        query_->SetSQL(
            "UPDATE OR INSERT INTO CONTABILIDADES (ID, NOME, EMAIL) VALUES (:ID, :NOME, :EMAIL) MATCHING (ID)");
        for (int i = 0; i < total; ++i) {
            const std::string& linha = linhas[static_cast<std::size_t>(i)];
            if (platform::Trim(linha).empty()) continue;
            std::vector<std::string> campos = platform::Split(linha, ';');
            if (campos.size() < 2) continue;
            long long id = 0;
            if (!InteiroEstrito(campos[0], id) || id <= 0 || id > INT32_MAX) continue;
            std::string nome = NormalizaTexto(campos[1], true, 60);
            // The e-mail is optional: a line with only id and name stores an empty one, replacing
            // any already there.
            std::string email = campos.size() > 2
                                    ? platform::Utf8Left(platform::Utf8Lower(platform::Trim(campos[2])), 60)
                                    : std::string();
            NotificaLinha(total, i + 1, "Criando CONTABILIDADES...", nome);
            query_->ParamByName("ID").SetInteger(id);
            query_->ParamByName("NOME").SetString(nome);
            query_->ParamByName("EMAIL").SetString(email);
            query_->ExecSQLSemContagem();
        }
        FimLinhas();
        transacao.Commit();
    } catch (const std::exception& e) {
        linha_ = TLinhaPendente();
        throw Falha("CriaContabilidades", 705, "Erro ao criar tabela CONTABILIDADES!", e.what());
    }
    // Done after the commit, so a list read again from the table finds the new rows.
    InvalidaCache("CONTABILIDADE");
    return true;
}

}  // namespace foundation
