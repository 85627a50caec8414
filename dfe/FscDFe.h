// The base of every electronic-document component: it owns the configuration tree
// and the security facade, wires the one to the other, and offers what all document
// kinds share: the services INI, schema files by name and version, saving an XML
// file, e-mail through a linked mail component, logging and raising errors.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/FscDFeConfiguracoes.h"
#include "dfe/FscDFeSSL.h"
#include "platform/IniFile.h"

namespace dfe {

// What the component needs of a mail sender (the application supplies one).
class TFscMail {
  public:
    virtual ~TFscMail() = default;
    virtual void Clear() = 0;
    virtual void AddAddress(const std::string& endereco) = 0;
    virtual void SetSubject(const std::string& assunto) = 0;
    virtual void SetBody(const std::string& html) = 0;
    virtual void SetAltBody(const std::string& texto) = 0;
    virtual void ClearAttachments() = 0;
    virtual void AddAttachment(const std::string& dados, const std::string& nome) = 0;
    virtual void AddAttachmentFile(const std::string& arquivo) = 0;
    virtual void AddCC(const std::string& endereco) = 0;
    virtual void AddBCC(const std::string& endereco) = 0;
    virtual void AddReplyTo(const std::string& endereco) = 0;
    virtual void Send() = 0;
};

using TFscDFeOnTransmit = std::function<void(const std::string& Dados, const std::string& URL,
                                             const std::string& SoapAction, const std::string& MimeType,
                                             std::string& Resposta, int& HTTPResultCode, int& InternalErrorCode)>;
using TFscDFeOnTransmitError =
    std::function<void(int HttpError, int InternalError, const std::string& URL, const std::string& DadosEnviados,
                       const std::string& SoapAction, bool& Retentar, bool& Tratado)>;
using TFscDFeOnTransmitted = std::function<void(const std::string& XML, int HTTPResultCode)>;
using TFscGravarLog = std::function<void(const std::string& ALogLine, bool& Tratado)>;

class TFscDFe {
  public:
    using FabricaConfiguracoes = std::function<std::unique_ptr<TConfiguracoes>(TFscDFe&)>;

    // A derived component passes the factory of its own configuration tree.
    explicit TFscDFe(const FabricaConfiguracoes& fabrica = {});
    virtual ~TFscDFe();
    TFscDFe(const TFscDFe&) = delete;
    TFscDFe& operator=(const TFscDFe&) = delete;

    TDFeSSL& SSL() { return *ssl_; }
    TConfiguracoes& Configuracoes() { return *configuracoes_; }
    const TConfiguracoes& Configuracoes() const { return *configuracoes_; }

    std::shared_ptr<TFscMail> MAIL;
    TFscDFeOnTransmit OnTransmit;
    TFscDFeOnTransmitError OnTransmitError;
    TFscDFeOnTransmitted OnTransmitted;
    std::function<void()> OnStatusChange;
    TFscGravarLog OnGerarLog;
    void SetOnAntesDeAssinar(TDFeSSLAntesDeAssinar f) { ssl_->AntesDeAssinar = std::move(f); }
    const TDFeSSLAntesDeAssinar& OnAntesDeAssinar() const { return ssl_->AntesDeAssinar; }

    virtual std::string NomeModeloDFe() const { return {}; }
    virtual std::string LerNameSpaceURI() const { return {}; }

    // Loads the services INI: from the lines of Params when a caller filled them, else from
    // the external file (when it exists) or the embedded resource. Those two are parsed once
    // per process and per version of the file, and the parsed INI is shared read-only by
    // every component (a changed file is read again).
    virtual void CarregarIniServicos(bool somenteSeNaoCarregado = true);
    const platform::IniFile& IniServicos();
    std::shared_ptr<const platform::IniFile> IniServicosCompartilhado();
    bool IniServicosCarregado() const { return iniCarregado_; }

    virtual std::string NomeSchemaServico(std::string_view servico) const;
    virtual std::string ExtrairVersaoSchema(std::string_view arquivo) const;
    virtual std::string VersaoSchemaParaStr(double versao) const;
    virtual double StrParaVersaoSchema(std::string_view texto) const;
    // The schema file (full name) for a base name and version, or ""; the version
    // becomes that of the file found.
    virtual std::string LocalizarArquivoSchema(std::string_view nome, double& versao);

    // Writes the XML as UTF-8 with one declaration. The name part keeps only the
    // characters a file name from data needs and the file stays in its folder; the file
    // appears whole or not at all.
    bool SalvarArquivoXML(std::string_view arquivo, std::string_view xml, std::string_view pasta = {},
                          bool conteudoEhUTF8 = true);

    virtual void EnviarEmail(const std::string& para, const std::string& assunto,
                             const std::vector<std::string>* mensagem = nullptr,
                             const std::vector<std::string>* cc = nullptr,
                             const std::vector<std::string>* anexos = nullptr, const std::string* streamAnexo = nullptr,
                             const std::string& nomeStreamAnexo = {},
                             const std::vector<std::string>* responderPara = nullptr,
                             const std::vector<std::string>* cco = nullptr);

    void GerarLog(const std::string& texto, bool& tratado);
    // Logs "ERRO: " + message and raises it, unless the log handler handled it.
    void GerarExcecao(const std::string& mensagem, const std::exception* causa = nullptr);

    virtual std::string BuscarVersaoServico(const std::string& modelo, const std::string& uf, TFscTipoAmbiente ambiente,
                                            const std::string& servico, double& versao);
    virtual std::string BuscarURLServico(const std::string& modelo, const std::string& uf, TFscTipoAmbiente ambiente,
                                         const std::string& servico, double& versao);
    std::string BuscarURLPorVersao(const std::string& secao, const std::string& chave, double& versao);
    std::string BuscarServicoNoIni(const std::string& modelo, const std::string& uf, TFscTipoAmbiente ambiente,
                                   const std::string& servico, double& versao);

    static constexpr std::string_view kSeparadorVersao = "_v";

  private:
    std::unique_ptr<TDFeSSL> ssl_;
    std::unique_ptr<TConfiguracoes> configuracoes_;
    std::shared_ptr<const platform::IniFile> iniServicos_;
    bool iniCarregado_ = false;
    std::vector<std::string> schemas_;
    std::string pastaSchemas_;
};

// Text with the HTML tags removed and the common entities decoded.
std::string StripHTML(std::string_view html);

}  // namespace dfe
