// The XML writer framework: every element of a message is produced by GerarCampo,
// which formats a value by its field kind, applies the element's occurrence and size
// rules and records a readable alert for each violation instead of failing.
#pragma once

#include "nfse_model/FscXmlDocument.h"
#include "nfse_model/FscXmlUtil.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nfse_model {

inline constexpr std::string_view kFormatoAlertaPadrao = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";

class TFscXmlWriterOptions {
  public:
    virtual ~TFscXmlWriterOptions() = default;

    char DecimalChar = '.';
    // Check and record alerts only; GerarCampo creates no element.
    bool SomenteValidar = false;
    bool RetirarEspacos = true;
    bool RetirarAcentos = true;
    // Carried for the caller; the writer itself never indents.
    bool IdentarXML = false;
    // Whole decimal values are written without decimal places.
    bool SuprimirDecimais = false;
    std::string FormatoAlerta{kFormatoAlertaPadrao};
    std::string QuebraLinha = ";";
};

class TFscXmlWriter {
  public:
    // Occurrences of GerarCampo.
    static constexpr int kNuncaGerar = -1;
    static constexpr int kOpcional = 0;
    static constexpr int kObrigatorio = 1;

    TFscXmlWriter();
    virtual ~TFscXmlWriter();
    TFscXmlWriter(const TFscXmlWriter&) = delete;
    TFscXmlWriter& operator=(const TFscXmlWriter&) = delete;

    // An element named Prefixo + ":" + tag (just tag without a Prefixo), not attached.
    virtual std::unique_ptr<TFscXmlNode> CriarElemento(std::string_view tag, std::string_view ns = {},
                                                       std::string_view prefixoNs = {});
    // The field operation; returns the element (not attached) or nullptr.
    virtual std::unique_ptr<TFscXmlNode> GerarCampo(TTipoCampoXml tipo, std::string_view id, std::string_view tag,
                                                    int min, int max, int ocorrencia, const TFscValor& valor,
                                                    std::string_view descricao = {}, bool parseTexto = true,
                                                    std::string_view atributo = {});
    // Returns a new options object of the concrete writer's options class.
    virtual std::unique_ptr<TFscXmlWriterOptions> CriarOpcoes() const = 0;
    // Builds the whole document and returns success.
    virtual bool GerarXml() = 0;

    // One "CPF" or "CNPJ" element chosen by the value's length, or nullptr.
    std::unique_ptr<TFscXmlNode> GerarCNPJCPF(std::string_view idCnpj, std::string_view idCpf, std::string_view valor,
                                              bool obrigatorio = true, bool preencherZeros = true);
    void AdicionarAlerta(std::string_view id, std::string_view tag, std::string_view descricao, std::string_view msg);
    static bool DataVazia(int ano, int mes, int dia);

    std::vector<std::string>& Alertas() { return alertas_; }
    const std::vector<std::string>& Alertas() const { return alertas_; }
    // The alerts, each line ended by a line feed.
    std::string AlertasTexto() const;
    TFscXmlDocument& Documento() { return *documento_; }
    const TFscXmlDocument& Documento() const { return *documento_; }
    // Created on first use through CriarOpcoes.
    TFscXmlWriterOptions& Opcoes();

    std::string Prefixo;

  private:
    std::vector<std::string> alertas_;
    std::unique_ptr<TFscXmlWriterOptions> opcoes_;
    std::unique_ptr<TFscXmlDocument> documento_;
};

}  // namespace nfse_model
