// The CNPJ and postal code lookups of TFscTools.
#include <nlohmann/json.hpp>

#include <cstdio>

#include "foundation/KovrTools.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"
#include "workflow/KovrFsc.h"
#include "workflow/KovrHttp.h"
#include "workflow/KovrServicosExternos.h"

namespace workflow {

namespace {

using nlohmann::json;

const char* const kClasse = "TFscTools";

// The heading joins the class, the method and linha. linha is fixed text chosen by the caller, so
// moving code around does not change the heading the user sees.
void Aviso(const std::string& metodo, const char* linha, const std::string& texto) {
    foundation::Dialogos()->Mensagem("Aviso:", platform::CabecalhoErro(kClasse, metodo, linha), texto,
                                     foundation::TIconeDialogo::Aviso);
}

// A JSON object from a reply of status 200..299; raises otherwise.
json ObjetoJson(const TRespostaHttp& r) {
    // The parsed value may be any JSON type, an array included, so each caller checks the shape it
    // needs: ConsultaCNPJ with is_object, the postal code lookups through PrimeiroEndereco.
    if (r.Status < 200 || r.Status >= 300)
        throw platform::EFscException("O serviço respondeu com o status HTTP " + std::to_string(r.Status) + ".");
    json j = json::parse(r.Corpo);  // raises on malformed text
    return j;
}

// The text of a key of an object; raises when the key is missing or is not a text or number.
std::string Texto(const json& j, const char* chave) {
    // is_object is tested first, so an array or a plain value is refused with the same "Falta o
    // campo" error as a missing key.
    if (!j.is_object() || !j.contains(chave)) throw platform::EFscException(std::string("Falta o campo ") + chave);
    const json& v = j.at(chave);
    if (v.is_string()) return v.get<std::string>();
    // A number becomes its JSON text, so 120 reads as "120" and a service may send a field either
    // way.
    if (v.is_number()) return v.dump();
    // A null counts as an empty field, unlike a missing key, which raises and ends the whole
    // lookup.
    if (v.is_null()) return {};
    throw platform::EFscException(std::string("Campo inválido: ") + chave);
}

std::string N(const std::string& t, int tamanho) { return foundation::NormalizaTexto(t, true, tamanho); }

// The result is a number, so leading zeros are not kept: a code that starts with 0 has fewer than
// eight digits here.
int Cep(const std::string& t) { return foundation::TextoParaInteiro(foundation::SoNumeros(t, false)); }

// Reads a day/month/year date and raises on anything that is not a real calendar day.
platform::TDateTime DataDMA(const std::string& t) {
    int d = 0, m = 0, a = 0;
    char x = 0, y = 0;
    // All five conversions must succeed: "05/03/2019" gives 5, '/', 3, '/' and 2019. "05-03-2019"
    // converts too but fails on the separators, and an empty text converts nothing.
    if (std::sscanf(platform::Trim(t).c_str(), "%d%c%d%c%d", &d, &x, &m, &y, &a) != 5 || x != '/' || y != '/')
        throw platform::EFscException("Data inválida: " + t);
    // The year needs four digits, so "05/03/19" is refused instead of being read as the year 19.
    if (a < 1000 || m < 1 || m > 12 || d < 1 || d > 31) throw platform::EFscException("Data inválida: " + t);
    // The range check lets 31/02/2020 through, because 31 and 2 are each in range. Decoding the
    // encoded date and comparing the three parts refuses a day that came back as another one.
    const platform::TDateTime r = platform::EncodeDate(a, m, d);
    int a2 = 0, m2 = 0, d2 = 0;
    platform::DecodeDate(r, a2, m2, d2);
    if (a2 != a || m2 != m || d2 != d) throw platform::EFscException("Data inválida: " + t);
    return r;
}

// The first address of a postal code service reply: an object, or an array of objects;
// a reply with "erro" (the service's "not found") or an empty array has none.
json PrimeiroEndereco(const json& j) {
    if (j.is_array()) {
        if (j.empty()) throw platform::EFscException("Nenhum endereço encontrado.");
        return j.front();
    }
    // The mere presence of the key "erro" decides, whatever its value.
    if (!j.is_object() || j.contains("erro")) throw platform::EFscException("Nenhum endereço encontrado.");
    return j;
}

}  // namespace

// Fills Dados from the CNPJ service and raises nothing for a failed lookup: a bad length, an HTTP
// error, malformed JSON and a missing field all end in the same handler, which sends the user to
// the web page.
void TFscTools::ConsultaCNPJ(const std::string& CNPJ, TDadosEmpresa& Dados) {
    const std::string cnpj = foundation::LimpaDocumento(CNPJ);
    // Dados is reset before the length check, so data of an earlier company does not survive a
    // refused CNPJ.
    Dados = NovoDadosEmpresa();
    try {
        // Only the 14 cleaned characters ever reach the address.
        if (cnpj.size() != 14) throw platform::EFscException("CNPJ com tamanho inválido.");
        const json j = ObjetoJson(HttpGet(ServicosExternos().UrlCNPJ + "/v1/cnpj/" + cnpj));
        if (!j.is_object()) throw platform::EFscException("A resposta não é um objeto JSON.");
        // The fields are read in order and each key must exist. A JSON reply that carries only an
        // error text fails here on "nome", before any field is set; a failure further down leaves
        // the fields already assigned.
        Dados.Razao = N(Texto(j, "nome"), 60);
        Dados.Fantasia = N(Texto(j, "fantasia"), 60);
        Dados.Logradouro = N(Texto(j, "logradouro"), 60);
        Dados.Numero = N(Texto(j, "numero"), 60);
        Dados.Complemento = N(Texto(j, "complemento"), 60);
        Dados.Bairro = N(Texto(j, "bairro"), 60);
        Dados.CEP = Cep(Texto(j, "cep"));
        Dados.UF = N(Texto(j, "uf"), 2);
        Dados.Municipio = N(Texto(j, "municipio"), 60);
        Dados.Telefone = platform::Trim(Texto(j, "telefone"));
        Dados.Abertura = DataDMA(Texto(j, "abertura"));
        Dados.Email = platform::Trim(Texto(j, "email"));
    } catch (const std::exception&) {
        // The page is opened first: when the desktop has no browser for it, the message gives
        // its address instead of promising a page that never shows.
        const std::string pagina = ServicosExternos().PaginaCNPJ;
        if (foundation::Dialogos()->AbreURL(pagina))
            Aviso("ConsultaCNPJ", "124",
                  "Não foi possível o carregamento de dados automático!\rVocê será redirecionado para o site da "
                  "receita!");
        else
            Aviso("ConsultaCNPJ", "124",
                  "Não foi possível o carregamento de dados automático!\rO navegador não pôde ser aberto: consulte o "
                  "CNPJ no site da Receita, em\r" +
                      pagina);
    }
}

// Completes the address of a known postal code. On success only the street, district, city and
// state change, so the number, the complement and the CEP already in Dados stay.
void TFscTools::ConsultaCEP(const std::string& CEP, TDadosEmpresa& Dados) {
    const std::string cep = foundation::SoNumeros(CEP, true);
    if (cep.empty()) {
        Aviso("ConsultaCEP", "149", "O CEP não pode ser vazio!");
        // An empty code resets the whole record, while a lookup that fails further down clears
        // just the four address fields.
        Dados = NovoDadosEmpresa();
        return;
    }
    try {
        if (cep.size() != 8) throw platform::EFscException("CEP com tamanho inválido.");
        // PrimeiroEndereco raises on a "not found" reply, which may come with a successful HTTP
        // status, so that case reaches the handler as well.
        const json e = PrimeiroEndereco(ObjetoJson(HttpGet(ServicosExternos().UrlCEP + "/ws/" + cep + "/json/")));
        Dados.Logradouro = N(Texto(e, "logradouro"), 60);
        Dados.Bairro = N(Texto(e, "bairro"), 60);
        Dados.Municipio = N(Texto(e, "localidade"), 0);
        Dados.UF = N(Texto(e, "uf"), 2);
    } catch (const std::exception&) {
        Dados.Logradouro.clear();
        Dados.Bairro.clear();
        Dados.Municipio.clear();
        Dados.UF.clear();
        Aviso("ConsultaCEP", "173", "Dados não localizados!");
    }
}

// Searches the other way round, from state, city and street to the postal code. The three are
// required because each is a segment of the address path; the district only chooses among the
// results.
void TFscTools::ConsultaCEP(const std::string& Municipio, const std::string& Logradouro, const std::string& UF,
                            const std::string& Bairro, TDadosEmpresa& Dados) {
    const std::string cidade = platform::Trim(Municipio);
    const std::string rua = platform::Trim(Logradouro);
    const std::string uf = platform::Trim(UF);
    if (uf.empty()) {
        Aviso("ConsultaCEP", "191", "A UF precisa ser selecionada!");
        Dados = NovoDadosEmpresa();
        return;
    }
    if (cidade.empty()) {
        Aviso("ConsultaCEP", "200", "O MUNICIPIO precisa ser selecionado!");
        Dados = NovoDadosEmpresa();
        return;
    }
    if (rua.empty()) {
        Aviso("ConsultaCEP", "209", "O LOGRADOURO precsia ser preenchido!");
        Dados = NovoDadosEmpresa();
        return;
    }
    try {
        // The three texts are typed freely, so each is encoded on its own; a space or a '/' in a
        // street name would otherwise change the path.
        const std::string url = ServicosExternos().UrlCEP + "/ws/" + CodificaSegmentoUrl(uf) + "/" +
                                CodificaSegmentoUrl(cidade) + "/" + CodificaSegmentoUrl(rua) + "/json/";
        const json lista = ObjetoJson(HttpGet(url));
        // The first address is the fallback, kept when no district is given or none matches.
        json e = PrimeiroEndereco(lista);
        // With a district given, the first address in it, when there is one.
        const std::string bairro = foundation::RemoveAcentos(N(Bairro, 0));
        // Both sides get the same normalization and accent removal, so a district matches whether
        // or not it was typed with accents. An object in the list without "bairro" makes Texto
        // raise, which fails the whole lookup.
        if (!bairro.empty() && lista.is_array())
            for (const auto& item : lista)
                if (item.is_object() && foundation::RemoveAcentos(N(Texto(item, "bairro"), 0)) == bairro) {
                    e = item;
                    break;
                }
        Dados.Logradouro = N(Texto(e, "logradouro"), 60);
        Dados.Bairro = N(Texto(e, "bairro"), 60);
        Dados.Municipio = N(Texto(e, "localidade"), 60);
        Dados.UF = N(Texto(e, "uf"), 2);
        // Here the CEP is a result of the search, so it is set from the chosen address, and the
        // handler zeroes it together with the other fields.
        Dados.CEP = Cep(Texto(e, "cep"));
    } catch (const std::exception&) {
        Dados.Logradouro.clear();
        Dados.Bairro.clear();
        Dados.Municipio.clear();
        Dados.UF.clear();
        Dados.CEP = 0;
        Aviso("ConsultaCEP", "235", "Dados não localizados!");
    }
}

}  // namespace workflow
