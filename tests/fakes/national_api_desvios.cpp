/*
 * Turns a finished answer of the service into a wrong one: Desviar takes the status and JSON body
 * by reference and leaves them changed according to the scripted type, while EDesvio tells which
 * types are handled here. Where the NFS-e itself must change, MudaNFSe unpacks it from the body, a
 * lambda edits the text and the result is packed again. Edits that are re-signed drop the old
 * signature first and sign last. Signing, the second submission and the issued notes come from the
 * Contexto; no state is kept between calls.
 */
#include "tests/fakes/national_api_desvios.h"

#include <nlohmann/json.hpp>

#include "platform/Codec.h"

namespace kovr_fakes::desvio {

// The NFS-e text without its own signature (the last one; the DPS inside keeps its own).
std::string SemAssinatura(std::string x) {
    // The prefix also matches <SignatureValue> and <SignatureMethod>, so the search walks back
    // until the whole tag name is Signature. The i > 0 test keeps i - 1 from wrapping around.
    auto i = x.rfind("<Signature");
    while (i != std::string::npos && i > 0 && x.compare(i, 11, "<Signature ") != 0 && x.compare(i, 11, "<Signature>") != 0)
        i = x.rfind("<Signature", i - 1);
    // The last closing tag pairs with the last opening one only while the note still carries its
    // own signature after the DPS; on a text already stripped, the DPS's signature would go
    // instead.
    const auto f = x.rfind("</Signature>");
    if (i != std::string::npos && f != std::string::npos) x.erase(i, f + std::string("</Signature>").size() - i);
    return x;
}

namespace {

using json = nlohmann::json;
using T = RespostaRoteirizada::Tipo;

std::string Desempacotar(const std::string& b64) { return platform::GzipDecompress(platform::Base64Decode(b64)); }

// The text with the first `de` replaced by `para` (unchanged when absent).
std::string Troca(std::string texto, const std::string& de, const std::string& para) {
    if (auto p = texto.find(de); p != std::string::npos) texto.replace(p, de.size(), para);
    return texto;
}

// The NFS-e of the answer rewritten by `muda` (nothing when the answer holds none).
template <class F>
void MudaNFSe(json& j, F&& muda) {
    if (!j.contains("nfseXmlGZipB64") || !j["nfseXmlGZipB64"].is_string()) return;
    j["nfseXmlGZipB64"] = NationalApi::Empacotar(muda(Desempacotar(j["nfseXmlGZipB64"].get<std::string>())));
}

// The pointer returned points into c.emitidas and holds only as long as that list is unchanged. An
// empty `propria` matches no real key, so the first note issued is taken.
const NFSeEmitida* Outra(const Contexto& c, const std::string& propria) {
    for (const auto& e : c.emitidas)
        if (e.chave != propria) return &e;
    return nullptr;
}


// Another key of the same issuer and month: the random code changed, the check digit made anew.
std::string OutraChave(const std::string& chave) {
    if (chave.size() != 50) return chave;
    std::string k = chave.substr(0, 49);
    // The last digit before the check digit moves by one, 9 going to 1, so the new key always
    // differs from the old.
    k[48] = k[48] == '9' ? '1' : static_cast<char>(k[48] + 1);
    int soma = 0, peso = 2;
    for (auto it = k.rbegin(); it != k.rend(); ++it) {
        soma += (*it - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    // Modulo 11 with weights 2 to 9 from the right: a remainder of 3 gives 8, while remainders 0
    // and 1 give 11 and 10, both written as 0.
    const int dv = 11 - soma % 11;
    return k + static_cast<char>('0' + (dv >= 10 ? 0 : dv));
}

// An event the service registered for another NFS-e.
const std::string* EventoDeOutra(const Contexto& c) {
    for (const auto& e : c.emitidas)
        if (e.chave != c.chave && !e.eventos.empty()) return &e.eventos.back();
    return nullptr;
}

}  // namespace

bool EDesvio(T t) {
    return t == T::OutraNFSe || t == T::ChaveMalformada || t == T::AssinaturaQuebrada || t == T::OutroEmitente ||
           t == T::NFSeComErros || t == T::RepetidaNoCaminho || t == T::OutroEvento || t == T::ValorIlegivel ||
           t == T::AutoAssinada || t == T::ChaveForjada;
}

void Desviar(const RespostaRoteirizada& rt, const Contexto& c, int& status, std::string& corpo) {
    if (rt.tipo == T::RepetidaNoCaminho) {
        auto [s, b] = c.repetir();
        status = s;
        corpo = b;
        return;
    }
    // Parsing without exceptions lets an empty or non-JSON body through as an empty object, which
    // the cases below can still fill.
    json j = json::parse(corpo, nullptr, false);
    if (!j.is_object()) j = json::object();
    switch (rt.tipo) {
        case T::OutraNFSe: {
            const std::string propria =
                c.rota == RotaNacional::ConsultarNFSe ? c.chave : j.value("chaveAcesso", std::string());
            const NFSeEmitida* o = Outra(c, propria);
            // With no other note issued, the answer keeps its content and status.
            if (!o) break;
            j.erase("erros");
            j["chaveAcesso"] = o->chave;
            if (c.rota != RotaNacional::ConsultarNFSe) j["idDps"] = o->idDps;
            if (c.rota != RotaNacional::ConsultarDPS) j["nfseXmlGZipB64"] = NationalApi::Empacotar(o->xml);
            status = c.rota == RotaNacional::Emitir ? 201 : 200;
            break;
        }
        case T::ChaveMalformada:
            j.erase("erros");
            j["chaveAcesso"] = "3304557";
            status = c.rota == RotaNacional::Emitir ? 201 : 200;
            break;
        case T::AssinaturaQuebrada:
            // The letter O becomes a zero: the length and the XML stay sound, but the signed
            // digest no longer matches. Nothing is re-signed, on purpose.
            MudaNFSe(j, [](const std::string& x) { return Troca(x, "<xLocEmi>MUNICIPIO", "<xLocEmi>MUNICIPI0"); });
            break;
        case T::OutroEmitente:
            MudaNFSe(j, [&](const std::string& x) {
                std::string semAssinatura = SemAssinatura(x);
                const auto e = semAssinatura.find("<emit><CNPJ>");
                // 12 is the length of "<emit><CNPJ>" and 14 that of a CNPJ, so only the digits are
                // overwritten.
                if (e != std::string::npos) semAssinatura.replace(e + 12, 14, "11222333000181");
                return c.assinarNFSe(semAssinatura);
            });
            break;
        case T::ValorIlegivel:
            MudaNFSe(j, [&](const std::string& x) {
                std::string semAssinatura = SemAssinatura(x);
                const auto i = semAssinatura.find("<vServ>");
                const auto f = semAssinatura.find("</vServ>", i);
                if (i != std::string::npos && f != std::string::npos) {
                    const auto ponto = semAssinatura.find('.', i);
                    // Turns "1500.00" into "1500,00". Without a point, `ponto` is npos or lies
                    // past the closing tag, and the value stays.
                    if (ponto < f) semAssinatura[ponto] = ',';
                }
                return c.assinarNFSe(semAssinatura);
            });
            break;
        case T::AutoAssinada:
            MudaNFSe(j, [&](const std::string& x) { return c.assinarNFSeAutoassinado(SemAssinatura(x)); });
            break;
        case T::ChaveForjada: {
            const std::string propria = j.value("chaveAcesso", std::string());
            const std::string forjada = OutraChave(propria);
            if (j.contains("chaveAcesso")) j["chaveAcesso"] = forjada;
            MudaNFSe(j, [&](const std::string& x) {
                // The Id is changed before signing, so that the signature covers the forged key.
                return c.assinarNFSeAutoassinado(Troca(SemAssinatura(x), "NFS" + propria, "NFS" + forjada));
            });
            break;
        }
        case T::NFSeComErros: {
            json erros = json::array();
            for (const auto& m : rt.erros)
                erros.push_back({{"Codigo", m.codigo}, {"Descricao", m.descricao}, {"Complemento", m.complemento}});
            if (erros.empty())
                erros.push_back({{"Codigo", "E0001"}, {"Descricao", "Falha no processamento."}, {"Complemento", ""}});
            // The status and the note stay as they were, so a success can arrive with errors
            // beside it.
            j["erros"] = erros;
            break;
        }
        case T::OutroEvento: {
            const std::string* ev = EventoDeOutra(c);
            if (!ev) break;
            if (j.contains("eventoXmlGZipB64")) j["eventoXmlGZipB64"] = NationalApi::Empacotar(*ev);
            if (c.rota == RotaNacional::ConsultarEventos && !j.contains("eventos")) {
                // The note has no event: the list of another's comes back.
                const std::string pacote = NationalApi::Empacotar(*ev);
                j.erase("erros");
                j["eventos"] = json::array({{{"chaveAcesso", c.chave},
                                             {"tipoEvento", 101101},
                                             {"numeroPedidoRegistroEvento", 1},
                                             {"arquivoXml", c.porSequencia ? platform::Base64Encode(pacote) : pacote}}});
                status = 200;
            } else if (j.contains("eventos") && j["eventos"].is_array())
                for (auto& item : j["eventos"]) {
                    const std::string a = item.value("arquivoXml", std::string());
                    const std::string uma = platform::Base64Decode(a);
                    // Tells whether the item was in Base64 once or twice: one decoding of a single
                    // layer gives the gzip byte 0x1f, whereas a double layer gives text starting
                    // with "H". The replacement keeps the same number of layers.
                    const bool duas = uma.size() < 2 || static_cast<unsigned char>(uma[0]) != 0x1f;
                    const std::string novo = NationalApi::Empacotar(*ev);
                    item["arquivoXml"] = duas ? platform::Base64Encode(novo) : novo;
                }
            break;
        }
        default:
            break;
    }
    corpo = j.dump();
}

}  // namespace kovr_fakes::desvio
