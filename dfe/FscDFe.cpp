/*
 * Gives a fiscal-document component its settings, its secure-connection object, service address
 * lookup, XML saving, mail and error reporting. A lookup loads the services INI on first use,
 * picks the key whose version best fits the request and follows redirects between sections; the
 * version then passes through a search of the schema folder when the service names a schema.
 * Parsed INI files are shared by all components of the process under a mutex, while each component
 * keeps its own pointer and its own list of schema names. Version arguments passed by reference
 * are both the request and the answer, so callers must expect them to change.
 */
#include "dfe/FscDFe.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "nfse_model/FscXmlUtil.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/FscUtil.h"
#include "platform/GravacaoInteira.h"
#include "platform/Resources.h"
#include "platform/Text.h"

namespace dfe {

namespace {

// Two decimals are fixed because the result is compared as text with INI keys and schema file
// names: 4 must give "4.00" and 3.1 must give "3.10".
std::string FormataVersao(double v) { return platform::FormatFloat("0.00", v, platform::FormatoPonto); }

std::string Aspas(const std::string& s) { return "\"" + s + "\""; }

// The declaration at the start of an XML text ("" when none).
std::string Declaracao(std::string_view xml) {
    // Only a declaration at the very first byte counts; leading blanks or an unclosed declaration
    // give an empty result, and the caller then removes nothing.
    if (xml.rfind("<?xml", 0) != 0) return {};
    const auto fim = xml.find("?>");
    return fim == std::string_view::npos ? std::string() : std::string(xml.substr(0, fim + 2));
}

}  // namespace

// Drops everything between angle brackets. Entities are decoded only after the tags are gone, so
// an escaped "&lt;b&gt;" survives as visible text instead of being removed as a tag.
std::string StripHTML(std::string_view html) {
    std::string out;
    bool tag = false;
    for (char c : html) {
        if (c == '<')
            tag = true;
        else if (c == '>')
            tag = false;
        else if (!tag)
            out += c;
    }
    return nfse_model::DesescaparHtml(out);
}

// The SSL object exists before the factory runs, because the factory receives this component while
// its configuration is still unset. The factory must return an object, since it is dereferenced at
// once. The certificate, proxy, timeout and library settings are then copied into the SSL object.
TFscDFe::TFscDFe(const FabricaConfiguracoes& fabrica) : ssl_(std::make_unique<TDFeSSL>()) {
    configuracoes_ = fabrica ? fabrica(*this) : std::make_unique<TConfiguracoes>(this);
    const TConfiguracoes& c = *configuracoes_;
    TDFeSSL& s = *ssl_;
    s.SetURLPFX(c.Certificados().URLPFX());
    s.SetArquivoPFX(c.Certificados().ArquivoPFX());
    s.SetDadosPFX(c.Certificados().DadosPFX());
    s.NameSpaceURI = LerNameSpaceURI();
    s.SetNumeroSerie(c.Certificados().NumeroSerie());
    s.SetSenha(c.Certificados().Senha());
    s.ProxyHost = c.WebServices().ProxyHost();
    s.SetProxyPass(c.WebServices().ProxyPass());
    s.ProxyPort = c.WebServices().ProxyPort();
    s.ProxyUser = c.WebServices().ProxyUser();
    s.TimeOut = c.WebServices().TimeOut();
    s.TimeOutPorThread = c.WebServices().TimeOutPorThread();
    s.SetSSLCryptLib(c.Geral().SSLCryptLib());
    s.SetSSLHttpLib(c.Geral().SSLHttpLib());
    s.SetSSLXmlSignLib(c.Geral().SSLXmlSignLib());
}

TFscDFe::~TFscDFe() = default;

namespace {

// The parsed services INI of each source (the file with its size and time, or the
// resource with its bytes), shared by every component of the process.
std::mutex g_iniMutex;
// Callers must hold g_iniMutex while they use the map. The parsed files are const and reference
// counted, so removing an entry does not disturb a component that still uses it.
std::map<std::string, std::shared_ptr<const platform::IniFile>>& IniPorFonte() {
    static std::map<std::string, std::shared_ptr<const platform::IniFile>> m;
    return m;
}

// Validity is tested first because converting text that is already UTF-8 would encode its accented
// letters twice.
std::shared_ptr<const platform::IniFile> Analisar(std::string texto) {
    // A file written in Latin-1 (as older copies of it are) is read as such.
    if (!platform::IsValidUtf8(texto)) texto = platform::Cp1252ToUtf8(texto);
    auto ini = std::make_shared<platform::IniFile>();
    ini->LoadFromString(texto);
    return ini;
}

}  // namespace

// Chooses the source in this order: lines given in Params, the configured file, then the embedded
// resource. Passing false forces the source to be looked at again, but an unchanged file or
// resource still comes from the shared map without being parsed.
void TFscDFe::CarregarIniServicos(bool somenteSeNaoCarregado) {
    if (somenteSeNaoCarregado && iniCarregado_) return;
    auto& ws = configuracoes_->WebServices();
    // Params belong to this component's configuration, so their parse stays out of the shared map.
    if (!ws.Params.empty()) {
        std::string texto;
        for (const auto& l : ws.Params) texto += l + "\n";
        iniServicos_ = Analisar(std::move(texto));
        iniCarregado_ = true;
        return;
    }
    // Which source LerParams would read, and its version.
    std::string chave;
    const std::string arquivo = platform::Trim(configuracoes_->Arquivos().IniServicos());
    std::error_code ec;
    if (!arquivo.empty() && std::filesystem::is_regular_file(arquivo, ec)) {
        // Size and modification time are part of the key, so an edited file gets a new key and is
        // parsed again.
        const auto tamanho = std::filesystem::file_size(arquivo, ec);
        const auto hora = std::filesystem::last_write_time(arquivo, ec).time_since_epoch().count();
        chave = "arquivo:" + arquivo + ":" + std::to_string(tamanho) + ":" + std::to_string(hora);
    } else if (auto r = platform::FindResource(ws.ResourceName)) {
        chave = "recurso:" + ws.ResourceName + ":" + std::to_string(reinterpret_cast<std::uintptr_t>(r->data())) + ":" +
                std::to_string(r->size());
    }
    // The key stays empty when neither file nor resource is found; the shared map is then neither
    // read nor filled.
    if (!chave.empty()) {
        std::lock_guard<std::mutex> l(g_iniMutex);
        auto i = IniPorFonte().find(chave);
        if (i != IniPorFonte().end()) {
            iniServicos_ = i->second;
            iniCarregado_ = true;
            return;
        }
    }
    // Reading and parsing happen outside the lock. Two threads may therefore parse the same source
    // at once; the later one replaces the entry and both results remain usable.
    std::string texto = ws.LerParamsDeArquivo();
    if (texto.empty()) texto = ws.LerParamsDeResource();
    auto ini = Analisar(std::move(texto));
    if (!chave.empty()) {
        std::lock_guard<std::mutex> l(g_iniMutex);
        auto& m = IniPorFonte();
        // An older version of the same file is not kept.
        const std::string prefixo = chave.substr(0, chave.rfind(':', chave.rfind(':') - 1) + 1);
        // The prefix is the key without its last two fields: "arquivo:/a/s.ini:120:55" gives
        // "arquivo:/a/s.ini:", which matches entries for other sizes and times of that file.
        // Erasing continues from the iterator that erase returns, as the erased one is invalid.
        for (auto i = m.begin(); i != m.end();) i = i->first.rfind(prefixo, 0) == 0 ? m.erase(i) : std::next(i);
        m[chave] = ini;
    }
    iniServicos_ = std::move(ini);
    iniCarregado_ = true;
}

// The reference lasts only while this component keeps the same INI; a reload may free it. Code
// that must outlive a reload should hold the pointer from IniServicosCompartilhado.
const platform::IniFile& TFscDFe::IniServicos() { return *IniServicosCompartilhado(); }

std::shared_ptr<const platform::IniFile> TFscDFe::IniServicosCompartilhado() {
    CarregarIniServicos(true);
    return iniServicos_;
}

// An empty name makes BuscarServicoNoIni skip the schema search and keep the version found in the
// INI.
std::string TFscDFe::NomeSchemaServico(std::string_view) const { return {}; }

// Returns the text between the version separator and ".xsd", or the rest of the name when that
// extension is absent. A name without the separator gives an empty string.
std::string TFscDFe::ExtrairVersaoSchema(std::string_view arquivo) const {
    const auto p = arquivo.find(kSeparadorVersao);
    if (p == std::string_view::npos) return {};
    const auto inicio = p + kSeparadorVersao.size();
    const auto fim = arquivo.find(".xsd", inicio);
    return std::string(arquivo.substr(inicio, fim == std::string_view::npos ? std::string_view::npos : fim - inicio));
}

std::string TFscDFe::VersaoSchemaParaStr(double versao) const {
    return versao > 0 ? FormataVersao(versao) : std::string();
}

// Unreadable text gives 0, which the schema search treats as "no version".
double TFscDFe::StrParaVersaoSchema(std::string_view texto) const {
    auto v = platform::TryStrToFloat(texto, '.');
    return v ? *v : 0;
}

// Finds the schema file for a name and version, falling back to the highest version not above the
// one requested. On an exact match versao is left alone; otherwise it becomes the version found,
// or 0 when nothing fits and the result is empty.
std::string TFscDFe::LocalizarArquivoSchema(std::string_view nome, double& versao) {
    if (nome.empty()) return {};
    const std::string pasta = configuracoes_->Arquivos().PathSchemas();
    // The folder is listed once and the list is kept until the configured path changes, so files
    // added later to the same folder are not noticed.
    if (pasta != pastaSchemas_) {
        schemas_.clear();
        pastaSchemas_ = pasta;
    }
    if (schemas_.empty()) {
        std::error_code ec;
        // With the error code, a missing folder yields no entries instead of a filesystem
        // exception, and the empty list raises the component's own error below.
        for (const auto& e : std::filesystem::directory_iterator(pasta, ec)) {
            const std::string n = e.path().filename().string();
            if (e.is_regular_file(ec) && platform::EndsWithIgnoreCase(n, ".xsd")) schemas_.push_back(n);
        }
        if (schemas_.empty()) throw EFscDFeException("Nenhum arquivo de Schema encontrado na pasta: \n" + pasta);
        std::sort(schemas_.begin(), schemas_.end());
    }
    const std::string base(nome);
    const std::string desejado =
        versao != 0 ? base + std::string(kSeparadorVersao) + VersaoSchemaParaStr(versao) + ".xsd" : base + ".xsd";
    std::string resposta;
    for (const auto& n : schemas_)
        if (platform::EqualsIgnoreCase(n, desejado)) resposta = n;
    if (resposta.empty()) {
        double melhor = 0;
        if (versao > 0) {
            const std::string prefixo = base + std::string(kSeparadorVersao);
            for (const auto& n : schemas_) {
                if (n.rfind(prefixo, 0) != 0) continue;
                const double v = StrParaVersaoSchema(ExtrairVersaoSchema(n));
                // With 1.00, 2.00 and 4.00 on disk and 3.10 requested, 1.00 is taken first, 2.00
                // replaces it and 4.00 is refused for being above the request.
                if (v > 0 && v > melhor && v <= versao) {
                    melhor = v;
                    resposta = n;
                }
            }
        }
        versao = melhor;
    }
    return resposta.empty() ? std::string() : pasta + resposta;
}

// Writes the XML under a filtered name and returns true; every failure detected here raises an
// exception. A folder inside arquivo wins over pasta, and the configured save path is used when
// both are empty.
bool TFscDFe::SalvarArquivoXML(std::string_view arquivo, std::string_view xml, std::string_view pasta,
                               bool conteudoEhUTF8) {
    const std::string caminho(arquivo);
    const auto barra = caminho.find_last_of('/');
    const std::string nomeBruto = barra == std::string::npos ? caminho : caminho.substr(barra + 1);
    // A name built from a key or a reply keeps only the characters a file name needs.
    std::string nome;
    // Leading dots go after the filtering, so "..a b.xml" becomes "ab.xml". A name with nothing
    // left is refused.
    for (char c : nomeBruto)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') nome += c;
    while (!nome.empty() && nome.front() == '.') nome.erase(0, 1);
    if (nome.empty()) throw EFscDFeException("Nome de arquivo não informado");
    std::string dir = barra == std::string::npos ? std::string() : caminho.substr(0, barra + 1);
    if (dir.empty()) dir = std::string(pasta);
    if (dir.empty()) dir = configuracoes_->Arquivos().PathSalvar();
    dir = platform::PathWithDelim(dir);
    for (const auto& parte : platform::Split(dir, '/'))
        if (parte == "..") throw EFscDFeException("Pasta inválida para o arquivo: " + dir);

    std::string texto = platform::ReplaceAll(xml, "<-><->", "");
    if (!conteudoEhUTF8) texto = platform::FscStr(texto);
    // Exactly one UTF-8 declaration.
    const std::string decl = Declaracao(texto);
    // The old declaration is cut before the new one is added, since XML allows only one and only
    // at the start.
    if (!decl.empty()) texto = texto.substr(decl.size());
    texto = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + texto;

    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw EFscPastaNaoCriada(dir, ec.value());
    const std::string destino = dir + nome;
    if (const int erro = platform::GravarArquivoInteiro(destino, texto); erro != 0)
        throw EFscDFeException("Erro ao gravar o arquivo: " + destino + " (" + platform::DescreveErroSistema(erro) +
                               ")");
    return true;
}

// Sends one message through the associated mail component. Null pointers mean the part is absent,
// and the initial Clear keeps data of an earlier message out of this one.
void TFscDFe::EnviarEmail(const std::string& para, const std::string& assunto, const std::vector<std::string>* mensagem,
                          const std::vector<std::string>* cc, const std::vector<std::string>* anexos,
                          const std::string* streamAnexo, const std::string& nomeStreamAnexo,
                          const std::vector<std::string>* responderPara, const std::vector<std::string>* cco) {
    if (!MAIL) throw EFscDFeException("Componente FscMail não associado");
    TFscMail& m = *MAIL;
    m.Clear();
    m.AddAddress(para);
    m.SetSubject(assunto);
    if (mensagem != nullptr) {
        std::string texto;
        for (const auto& l : *mensagem) texto += l + "\n";
        m.SetBody(texto);
        // The plain-text alternative is derived from the same body with its tags removed.
        m.SetAltBody(StripHTML(texto));
    }
    m.ClearAttachments();
    if (streamAnexo != nullptr) m.AddAttachment(*streamAnexo, nomeStreamAnexo);
    if (anexos != nullptr)
        for (const auto& a : *anexos) m.AddAttachmentFile(a);
    if (cc != nullptr)
        for (const auto& a : *cc) m.AddCC(a);
    if (cco != nullptr)
        for (const auto& a : *cco) m.AddBCC(a);
    if (responderPara != nullptr)
        for (const auto& a : *responderPara) m.AddReplyTo(a);
    m.Send();
}

// The flag is reset first, so only the handler can mark the text as handled; empty text or no
// handler leaves it false.
void TFscDFe::GerarLog(const std::string& texto, bool& tratado) {
    tratado = false;
    if (!texto.empty() && OnGerarLog) OnGerarLog(texto, tratado);
}

// Logs the message joined with its cause and throws unless the log handler marks it as handled. In
// that case it returns normally, so code after a call must cope with going on.
void TFscDFe::GerarExcecao(const std::string& mensagem, const std::exception* causa) {
    std::string msg = mensagem;
    if (causa != nullptr) msg = mensagem.empty() ? std::string(causa->what()) : mensagem + "\n" + causa->what();
    bool tratado = false;
    GerarLog("ERRO: " + msg, tratado);
    if (!tratado) throw EFscDFeException::TextoNativo(msg);
}

// Looks for the service key in one section: first the exact version, then the highest lower one,
// then the key without a version. For 3.10 with keys ending in _2.00 and _4.00 it returns the
// _2.00 address and sets versao to 2. The unversioned key leaves versao at 0, while a missing
// section leaves it untouched.
std::string TFscDFe::BuscarURLPorVersao(const std::string& secao, const std::string& chave, double& versao) {
    CarregarIniServicos(true);
    if (!iniServicos_->SectionExists(secao)) return {};
    const std::string base = platform::AsciiUpper(chave);
    const std::string exata = base + "_" + FormataVersao(versao);
    if (iniServicos_->ValueExists(secao, exata)) return iniServicos_->ReadString(secao, exata, "");
    double melhor = 0;
    std::string melhorChave;
    for (const auto& k : iniServicos_->ReadSection(secao)) {
        if (!platform::StartsWithIgnoreCase(k, base + "_")) continue;
        // A longer service name that shares the prefix fails here, because what follows the
        // underscore is not a number.
        auto v = platform::TryStrToFloat(k.substr(base.size() + 1), '.');
        if (v && *v <= versao && *v > melhor) {
            melhor = *v;
            melhorChave = k;
        }
    }
    versao = melhor;
    return iniServicos_->ReadString(secao, melhorChave.empty() ? chave : melhorChave, "");
}

// Starts at the section made of model, state and environment, such as "X_SP_H", and follows its
// "Usar" entry until a section supplies the address. Empty arguments, missing sections, dead ends
// and loops raise exceptions, so a returned address is never empty.
std::string TFscDFe::BuscarServicoNoIni(const std::string& modelo, const std::string& uf, TFscTipoAmbiente ambiente,
                                        const std::string& servico, double& versao) {
    if (modelo.empty()) throw EFscDFeException("ModeloDFe não pode ser vazio");
    if (uf.empty()) throw EFscDFeException("UF não pode ser vazia");
    CarregarIniServicos(true);
    const std::string arquivo = configuracoes_->Arquivos().IniServicos();
    std::string secao = modelo + "_" + uf + "_" + (ambiente == TFscTipoAmbiente::taProducao ? "P" : "H");
    const double pedida = versao;
    std::set<std::string> visitadas;
    std::string url;
    for (;;) {
        // Each section is searched with the version first requested, because a failed search in
        // the previous one may have set it to 0.
        versao = pedida;
        url = BuscarURLPorVersao(secao, servico, versao);
        if (!url.empty()) break;
        // Names are stored in upper case so a loop is found whatever the spelling. If A points to
        // B and B back to A, the third round fails to insert A and raises.
        if (!visitadas.insert(platform::AsciiUpper(secao)).second)
            throw EFscDFeException("Redirecionamento circular detectado: Sessão " + Aspas(secao) + " no arquivo " +
                                   Aspas(arquivo));
        if (!iniServicos_->SectionExists(secao))
            throw EFscDFeException("Sessão " + Aspas(secao) + ", não encontrada no arquivo " + Aspas(arquivo));
        const std::string usar = iniServicos_->ReadString(secao, "Usar", "");
        if (usar.empty())
            throw EFscDFeException("URL para o serviço " + Aspas(servico) + " não encontrada na sessão " +
                                   Aspas(secao) + " no arquivo " + Aspas(arquivo));
        secao = usar;
    }
    const std::string schema = NomeSchemaServico(servico);
    if (!schema.empty()) {
        // The search runs on a copy so that a schema that is not found, which gives 0, does not
        // erase the version from the INI.
        double v = versao;
        LocalizarArquivoSchema(schema, v);
        if (v > 0) versao = v;
    }
    return url;
}

// Runs the full address search just for its version, so it raises the same errors when the service
// has no address.
std::string TFscDFe::BuscarVersaoServico(const std::string& modelo, const std::string& uf, TFscTipoAmbiente ambiente,
                                         const std::string& servico, double& versao) {
    BuscarServicoNoIni(modelo, uf, ambiente, servico, versao);
    return FormataVersao(versao);
}

std::string TFscDFe::BuscarURLServico(const std::string& modelo, const std::string& uf, TFscTipoAmbiente ambiente,
                                      const std::string& servico, double& versao) {
    return BuscarServicoNoIni(modelo, uf, ambiente, servico, versao);
}

}  // namespace dfe
