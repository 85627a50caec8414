#pragma once
// The small utility routines that the document model, its writers and readers share.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/DateTime.h"

namespace platform {

// Keeps the digits 0-9.
std::string OnlyNumber(std::string_view s);
// Keeps the ASCII letters and digits (case kept).
std::string OnlyAlphaNum(std::string_view s);
// Upper-cases ASCII letters and keeps 0-9 and A-Z (CNPJ may be alphanumeric).
std::string OnlyCPFCNPJAlphaNum(std::string_view s);

// Left-pads with '0' to `width` characters; a longer value keeps only its first
// `width` characters (the cut is on the right). Widths count characters.
std::string Poem_Zeros(std::string_view texto, std::size_t width);
std::string Poem_Zeros(std::int64_t valor, std::size_t width);

// Source text to the program's text: valid UTF-8 is returned unchanged, anything
// else is read as Windows-1252 and converted to UTF-8.
std::string FscStr(std::string_view s);

// The path with one trailing '/' (a trailing '\' is turned into '/'); "" stays "".
std::string PathWithDelim(std::string_view path);

// Content of the first element <tag ...>...</tag> of an XML text; the opening tag
// must be followed by '>', a blank or "/>" (so "<Numero" does not match "<NumeroLote").
// With manterTag the result holds the opening and closing tags too. "" when the
// element or its closing tag is missing. ASCII case is ignored unless ignorarCaixa is false.
std::string SeparaDados(std::string_view texto, std::string_view tag, bool manterTag = false, bool ignorarCaixa = true);

// Replaces accented Latin letters (Latin-1 Supplement and Latin Extended-A) by their
// plain letters, "º" by "o" and "ª" by "a"; everything else is kept.
std::string TiraAcentos(std::string_view s);

// When the trimmed text is not empty: CR LF -> LF, lone CR -> LF, and, unless the
// marker is itself "\n", every LF -> marker (an empty marker removes the breaks).
std::string ChangeLineBreak(std::string_view s, std::string_view marcador = ";");

// Every occurrence of `de` replaced by `para` (ASCII case ignored when ignorarCaixa).
std::string FastStringReplace(std::string_view s, std::string_view de, std::string_view para,
                              bool ignorarCaixa = false);

// The date as "dd/mm/yyyy", or with a FormatDateTime mask (letters of the mask in any
// case: "DD/MM/YYYY" works). An empty date (0) gives "".
std::string FormatDateBr(TDateTime data, std::string_view mascara = {});

// 14 letters/digits -> "99.999.999/9999-99"; 11 digits -> "999.999.999-99";
// anything else is returned unchanged.
std::string FormatarCNPJouCPF(std::string_view documento);
std::string FormatarCNPJ(std::string_view documento);
std::string FormatarCPF(std::string_view documento);
// Brazilian phone punctuation of the digits: 8 "9999-9999", 9 "99999-9999",
// 10 "(99) 9999-9999", 11 "(99) 99999-9999" (a leading 0 before the area code is dropped:
// 11 digits starting with 0 and 12 digits); "0800..." and other lengths are returned unchanged.
std::string FormatarFone(std::string_view fone);
// 8 digits -> "99999-999" (fewer digits are zero-padded on the left); "" when no digits.
std::string FormatarCEP(std::string_view cep);
std::string FormatarCEP(std::int64_t cep);

// Owning object list: removing or clearing an entry frees it; freeing the list frees
// its entries. Index errors throw std::out_of_range.
template <class T>
class TFscObjectList {
  public:
    using Item = T;
    using Comparador = std::function<int(const T&, const T&)>;  // <0, 0, >0

    TFscObjectList() = default;
    virtual ~TFscObjectList() = default;
    TFscObjectList(const TFscObjectList&) = delete;
    TFscObjectList& operator=(const TFscObjectList&) = delete;
    TFscObjectList(TFscObjectList&&) noexcept = default;
    TFscObjectList& operator=(TFscObjectList&&) noexcept = default;

    int Count() const { return static_cast<int>(itens_.size()); }
    bool Empty() const { return itens_.empty(); }

    T& Items(int i) { return *itens_.at(Indice(i)); }
    const T& Items(int i) const { return *itens_.at(Indice(i)); }
    T& operator[](int i) { return Items(i); }
    const T& operator[](int i) const { return Items(i); }
    T* Get(int i) const { return itens_.at(Indice(i)).get(); }

    // Takes ownership; returns the index.
    int Add(std::unique_ptr<T> item) {
        itens_.push_back(std::move(item));
        return Count() - 1;
    }
    // Creates one entry, appends it and returns it.
    template <class U = T, class... Args>
    U& New(Args&&... args) {
        auto p = std::make_unique<U>(std::forward<Args>(args)...);
        U& ref = *p;
        itens_.push_back(std::move(p));
        return ref;
    }
    void Insert(int i, std::unique_ptr<T> item) {
        if (i < 0 || i > Count()) throw std::out_of_range("TFscObjectList: índice fora dos limites");
        itens_.insert(itens_.begin() + i, std::move(item));
    }
    void Delete(int i) { itens_.erase(itens_.begin() + static_cast<std::ptrdiff_t>(CheckedIndex(i))); }
    // Removes the entry without freeing it.
    std::unique_ptr<T> Extract(int i) {
        auto pos = itens_.begin() + static_cast<std::ptrdiff_t>(CheckedIndex(i));
        std::unique_ptr<T> p = std::move(*pos);
        itens_.erase(pos);
        return p;
    }
    void Clear() { itens_.clear(); }
    int IndexOf(const T* item) const {
        for (std::size_t i = 0; i < itens_.size(); ++i)
            if (itens_[i].get() == item) return static_cast<int>(i);
        return -1;
    }
    // Stable sort with a three-way comparison.
    void Sort(const Comparador& cmp) {
        std::stable_sort(itens_.begin(), itens_.end(),
                         [&](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) { return cmp(*a, *b) < 0; });
    }
    // Binary search on a list sorted with the same comparison: index of an entry equal
    // to `chave`, or -1.
    int Find(const T& chave, const Comparador& cmp) const {
        int lo = 0, hi = Count() - 1;
        while (lo <= hi) {
            int mid = lo + (hi - lo) / 2;
            int c = cmp(*itens_[static_cast<std::size_t>(mid)], chave);
            if (c == 0) return mid;
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        return -1;
    }

    auto begin() { return itens_.begin(); }
    auto end() { return itens_.end(); }
    auto begin() const { return itens_.begin(); }
    auto end() const { return itens_.end(); }

  private:
    static std::size_t Indice(int i) {
        if (i < 0) throw std::out_of_range("TFscObjectList: índice fora dos limites");
        return static_cast<std::size_t>(i);
    }
    std::size_t CheckedIndex(int i) const {
        if (i < 0 || i >= Count()) throw std::out_of_range("TFscObjectList: índice fora dos limites");
        return static_cast<std::size_t>(i);
    }
    std::vector<std::unique_ptr<T>> itens_;
};

}  // namespace platform
