#pragma once
// In-memory INI file with the reading rules of Pascal's TMemIniFile: section and key
// names without case, order kept, values keep everything after the first '='.
// Saving is the caller's job (ToString, then a safe write through a temporary file).
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

class IniFile {
  public:
    IniFile() = default;

    // UTF-8 text, BOM skipped, CR LF or LF. Lines starting with ';' or '#' are comments
    // (dropped); blanks around names and values are trimmed. Keys before any section are
    // ignored. A repeated key keeps its first value. Throws EFscException when the file
    // cannot be read.
    void LoadFromFile(const std::string& caminho);
    void LoadFromString(std::string_view texto);
    void Clear();

    // Absent key -> padrao; present but empty -> "".
    std::string ReadString(std::string_view secao, std::string_view chave, const std::string& padrao) const;
    // A value that is not a whole number (decimal or "$hex") -> padrao.
    long long ReadInteger(std::string_view secao, std::string_view chave, long long padrao) const;
    // "0" is false; any other whole number is true; anything else -> padrao
    // ("True"/"False" are also accepted, without case).
    bool ReadBool(std::string_view secao, std::string_view chave, bool padrao) const;
    // '.' or ',' as decimal point; not a number -> padrao.
    double ReadFloat(std::string_view secao, std::string_view chave, double padrao) const;

    void WriteString(std::string_view secao, std::string_view chave, std::string_view valor);
    void WriteInteger(std::string_view secao, std::string_view chave, long long valor);
    void WriteBool(std::string_view secao, std::string_view chave, bool valor);     // "1" / "0"
    void WriteFloat(std::string_view secao, std::string_view chave, double valor);  // '.' decimal point

    bool SectionExists(std::string_view secao) const;
    bool ValueExists(std::string_view secao, std::string_view chave) const;
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(std::string_view secao) const;        // keys
    std::vector<std::string> ReadSectionValues(std::string_view secao) const;  // "key=value"
    void EraseSection(std::string_view secao);
    void DeleteKey(std::string_view secao, std::string_view chave);

    // "[SECTION]" and "key=value" lines; sections separated by an empty line.
    std::vector<std::string> ToLines() const;
    // ToLines joined with the given line break, ending with one.
    std::string ToString(std::string_view quebra = "\n") const;

    bool Modified() const { return modificado_; }
    void SetModified(bool m) { modificado_ = m; }

  private:
    struct Secao {
        std::string nome;
        std::vector<std::pair<std::string, std::string>> valores;
    };
    const Secao* Find(std::string_view secao) const;
    Secao* Find(std::string_view secao);
    const std::string* FindValue(std::string_view secao, std::string_view chave) const;

    Secao& AddSection(std::string_view nome);
    void Reindex();

    std::vector<Secao> secoes_;
    std::unordered_map<std::string, std::size_t> indice_;  // lower-case name -> position
    bool modificado_ = false;
};

}  // namespace platform
