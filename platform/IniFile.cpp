/*
 * Sections sit in a vector in file order, each with its own vector of key/value pairs, and a map
 * from lower-cased section name to vector position serves the lookups. Loading replaces the whole
 * content. The typed readers go through FindValue and convert the stored text on each call, while
 * the typed writers turn their value into text and hand it to WriteString. Code that removes or
 * reorders sections must rebuild the map, because it holds positions. Edits raise the modified
 * flag only when something changes; loading and clearing reset it.
 */
#include "platform/IniFile.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Text.h"

namespace platform {

void IniFile::Clear() {
    secoes_.clear();
    indice_.clear();
    modificado_ = false;
}

// The text is read in full before LoadFromString replaces anything, so an exception thrown here
// leaves the previous sections and the modified flag as they were.
void IniFile::LoadFromFile(const std::string& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    if (!in) throw EFscException("Não foi possível ler o arquivo \"" + caminho + "\": " + DescreveErroSistema(errno));
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw EFscException("Não foi possível ler o arquivo \"" + caminho + "\"");
    LoadFromString(ss.str());
}

void IniFile::LoadFromString(std::string_view texto) {
    secoes_.clear();
    indice_.clear();
    modificado_ = false;
    if (texto.substr(0, 3) == "\xEF\xBB\xBF") texto.remove_prefix(3);
    // Points into secoes_, which AddSection may reallocate. It stays valid between headers because
    // a key line only grows the section's own vector, and each header assigns it again.
    Secao* atual = nullptr;
    for (const std::string& bruta : SplitLines(texto)) {
        const std::string linha = Trim(bruta);
        if (linha.empty() || linha[0] == ';' || linha[0] == '#') continue;
        if (linha.front() == '[' && linha.back() == ']') {
            const std::string nome = Trim(linha.substr(1, linha.size() - 2));
            // A section name met again, in whatever case, reopens the earlier section: its new
            // keys are appended there and the first spelling of the name is kept.
            atual = Find(nome);
            if (!atual) atual = &AddSection(nome);
            continue;
        }
        if (!atual) continue;
        // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c". A line without '='
        // is stored as a key with an empty value, so ValueExists finds it.
        const std::size_t eq = linha.find('=');
        std::string chave = Trim(eq == std::string::npos ? linha : linha.substr(0, eq));
        std::string valor = eq == std::string::npos ? std::string() : Trim(linha.substr(eq + 1));
        if (chave.empty()) continue;
        bool existe = false;
        for (const auto& kv : atual->valores)
            if (EqualsIgnoreCase(kv.first, chave)) {
                existe = true;
                break;
            }
        if (!existe) atual->valores.emplace_back(std::move(chave), std::move(valor));
    }
}

// Both overloads return a pointer into secoes_, valid only until a section is added or erased;
// null means the section does not exist.
const IniFile::Secao* IniFile::Find(std::string_view secao) const {
    const auto it = indice_.find(AsciiLower(secao));
    return it == indice_.end() ? nullptr : &secoes_[it->second];
}

IniFile::Secao* IniFile::Find(std::string_view secao) {
    const auto it = indice_.find(AsciiLower(secao));
    return it == indice_.end() ? nullptr : &secoes_[it->second];
}

// Callers must try Find first: emplace does not overwrite, so a second section with the same name
// would be stored but the index would still lead to the first. The returned reference lasts until
// the vector next changes.
IniFile::Secao& IniFile::AddSection(std::string_view nome) {
    secoes_.push_back(Secao{std::string(nome), {}});
    indice_.emplace(AsciiLower(nome), secoes_.size() - 1);
    return secoes_.back();
}

void IniFile::Reindex() {
    indice_.clear();
    for (std::size_t i = 0; i < secoes_.size(); ++i) indice_.emplace(AsciiLower(secoes_[i].nome), i);
}

// Null means that the section or the key is absent, while an empty value gives a pointer to an
// empty string; the readers rely on this difference to choose the default.
const std::string* IniFile::FindValue(std::string_view secao, std::string_view chave) const {
    const Secao* s = Find(secao);
    if (!s) return nullptr;
    for (const auto& kv : s->valores)
        if (EqualsIgnoreCase(kv.first, chave)) return &kv.second;
    return nullptr;
}

std::string IniFile::ReadString(std::string_view secao, std::string_view chave, const std::string& padrao) const {
    const std::string* v = FindValue(secao, chave);
    return v ? *v : padrao;
}

namespace {
// Accepts an optional sign, then decimal digits or hexadecimal ones after "$" or "0x": "-$1F"
// gives 1 * 16 + 15 = 31, then -31. A sign or prefix with no digits after it, or a stray
// character, gives no value.
std::optional<long long> ParseInteger(std::string_view t) {
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        neg = t[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < t.size() && t[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= t.size()) return std::nullopt;
    unsigned long long v = 0;
    for (; i < t.size(); ++i) {
        const char c = AsciiLowerChar(t[i]);
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return std::nullopt;
        // Checked before multiplying, so v never exceeds the largest long long. With v =
        // 922337203685477580 in base 10 a final 7 still fits and an 8 is refused. The limit
        // applies to the magnitude, so the lowest long long is refused too.
        if (v > (9223372036854775807ULL - static_cast<unsigned long long>(d)) / static_cast<unsigned long long>(base))
            return std::nullopt;
        v = v * static_cast<unsigned long long>(base) + static_cast<unsigned long long>(d);
    }
    const auto s = static_cast<long long>(v);
    return neg ? -s : s;
}
}  // namespace

long long IniFile::ReadInteger(std::string_view secao, std::string_view chave, long long padrao) const {
    const std::string* v = FindValue(secao, chave);
    if (!v) return padrao;
    auto n = ParseInteger(Trim(*v));
    return n ? *n : padrao;
}

bool IniFile::ReadBool(std::string_view secao, std::string_view chave, bool padrao) const {
    const std::string* v = FindValue(secao, chave);
    if (!v) return padrao;
    const std::string t = Trim(*v);
    if (EqualsIgnoreCase(t, "true")) return true;
    if (EqualsIgnoreCase(t, "false")) return false;
    // Empty text is not a number, so a key that is present but blank yields the default here,
    // unlike in ReadString.
    auto n = ParseInteger(t);
    return n ? *n != 0 : padrao;
}

double IniFile::ReadFloat(std::string_view secao, std::string_view chave, double padrao) const {
    const std::string* v = FindValue(secao, chave);
    if (!v) return padrao;
    const std::string t = Trim(*v);
    // The point is tried first; the comma reading is used only when that one fails.
    if (auto d = TryStrToFloat(t, '.')) return *d;
    if (auto d = TryStrToFloat(t, ',')) return *d;
    return padrao;
}

void IniFile::WriteString(std::string_view secao, std::string_view chave, std::string_view valor) {
    Secao* s = Find(secao);
    // AddSection does not touch the modified flag. A new section has no keys, so the loop below
    // finds nothing and the append at the end sets it.
    if (!s) s = &AddSection(secao);
    for (auto& kv : s->valores) {
        if (EqualsIgnoreCase(kv.first, chave)) {
            // Writing the same text again leaves the flag alone. On a change only the value is
            // replaced: the key keeps its stored spelling and position.
            if (kv.second != valor) {
                kv.second = std::string(valor);
                modificado_ = true;
            }
            return;
        }
    }
    s->valores.emplace_back(std::string(chave), std::string(valor));
    modificado_ = true;
}

void IniFile::WriteInteger(std::string_view secao, std::string_view chave, long long valor) {
    WriteString(secao, chave, std::to_string(valor));
}

void IniFile::WriteBool(std::string_view secao, std::string_view chave, bool valor) {
    WriteString(secao, chave, valor ? "1" : "0");
}

void IniFile::WriteFloat(std::string_view secao, std::string_view chave, double valor) {
    WriteString(secao, chave, FloatToStrG(valor, '.'));
}

bool IniFile::SectionExists(std::string_view secao) const { return Find(secao) != nullptr; }

bool IniFile::ValueExists(std::string_view secao, std::string_view chave) const {
    return FindValue(secao, chave) != nullptr;
}

std::vector<std::string> IniFile::ReadSections() const {
    std::vector<std::string> r;
    for (const auto& s : secoes_) r.push_back(s.nome);
    return r;
}

std::vector<std::string> IniFile::ReadSection(std::string_view secao) const {
    std::vector<std::string> r;
    if (const Secao* s = Find(secao))
        for (const auto& kv : s->valores) r.push_back(kv.first);
    return r;
}

std::vector<std::string> IniFile::ReadSectionValues(std::string_view secao) const {
    std::vector<std::string> r;
    if (const Secao* s = Find(secao))
        for (const auto& kv : s->valores) r.push_back(kv.first + "=" + kv.second);
    return r;
}

void IniFile::EraseSection(std::string_view secao) {
    for (auto it = secoes_.begin(); it != secoes_.end(); ++it) {
        if (EqualsIgnoreCase(it->nome, secao)) {
            secoes_.erase(it);
            // Erasing shifts the later sections down by one, so their indexed positions would be
            // wrong: with three sections, removing the first moves the others from 1 and 2 to 0
            // and 1.
            Reindex();
            modificado_ = true;
            return;
        }
    }
}

// Removing the last key leaves the section in place, empty, and ToLines still writes its header.
// An unknown section or key changes nothing.
void IniFile::DeleteKey(std::string_view secao, std::string_view chave) {
    Secao* s = Find(secao);
    if (!s) return;
    for (auto it = s->valores.begin(); it != s->valores.end(); ++it) {
        if (EqualsIgnoreCase(it->first, chave)) {
            s->valores.erase(it);
            modificado_ = true;
            return;
        }
    }
}

std::vector<std::string> IniFile::ToLines() const {
    std::vector<std::string> r;
    for (std::size_t i = 0; i < secoes_.size(); ++i) {
        if (i) r.emplace_back();
        r.push_back("[" + secoes_[i].nome + "]");
        for (const auto& kv : secoes_[i].valores) r.push_back(kv.first + "=" + kv.second);
    }
    return r;
}

std::string IniFile::ToString(std::string_view quebra) const {
    std::string r;
    // The break follows each line instead of separating them, so an object without sections gives
    // an empty string.
    for (const auto& l : ToLines()) {
        r += l;
        r += quebra;
    }
    return r;
}

}  // namespace platform
