// Cost of the code lookups that the readers and writers run once per field, each beside the
// plain lookup a C++ programmer would write over the same table, in alternate order over the
// rounds. The calls are timed in batches (chamadas_por_rodada per round, the same codes on
// both sides); each round checks that both sides answered the same for every call.
//
// The bare side of each case:
//   CodigoParaTtpEmit, CodigoParaTnfseNaturezaOperacao   a std::unordered_map from the code to
//       the value, built once from the program's code table (lower-case codes and the code
//       lower-cased first for the lenient lookup); the program walks the table comparing.
//   TCSTParaCodigo        the code read from an array indexed by the value; the program walks
//       the whole list of values for the last one that matches.
//   NomeParaTnfseProvedor a std::unordered_map from the lower-case name (without "pro");
//       the program compares "pro" + the name with every provider's, letter case ignored.
//   SiglaPaisParaCodigoBacen  a std::unordered_map from the ISO letters to the BACEN code.
//   NovaNota              a plain aggregate with the note's members, of the same types and
//       with the defaults the note's constructor gives them written as member initialisers;
//       the program's note runs Limpar over its members once they are built. The blocks
//       (parties, service, values, IBS/CBS, lists) are the program's own types on both sides,
//       so the ratio measures what the note adds to building them, not the blocks themselves.
//       The check is that both come out with the same defaults and empty.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "bench/comum/lote.h"
#include "nfse_model/FscNFSeXClass.h"
#include "nfse_model/FscNFSeXConversao.h"

using namespace nfse_model;
using kovr_bench::ComparaEmLote;

namespace {

constexpr int kChamadas = 10000;

std::string Minusculas(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Code -> value over the program's table of E; `semCaixa` keys it by the lower-case code.
template <class E>
std::unordered_map<std::string, E> MapaDeCodigos(bool semCaixa) {
    std::unordered_map<std::string, E> m;
    const auto& codigos = TTabelaCodigos<E>::codigos;
    for (std::size_t i = 0; i < codigos.size(); ++i)
        m.emplace(semCaixa ? Minusculas(codigos[i]) : std::string(codigos[i]), static_cast<E>(i));
    return m;
}

// A short table (three codes) read leniently, as the readers do for tpEmit; "9" is not there.
void BM_CodigoParaTtpEmit(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        const std::vector<std::string> codigos = {"1", "2", "3", "9"};
        const auto mapa = MapaDeCodigos<TtpEmit>(true);
        struct Lido {
            TtpEmit valor;
            bool ok;
            bool operator==(const Lido&) const = default;
        };
        ComparaEmLote(
            estado, kChamadas,
            [&](int i) {
                bool ok = false;
                const TtpEmit v = CodigoParaTtpEmit(ok, codigos[i & 3]);
                return Lido{v, ok};
            },
            [&](int i) {
                const auto it = mapa.find(Minusculas(codigos[i & 3]));
                return it == mapa.end() ? Lido{TtpEmit{}, false} : Lido{it->second, true};
            },
            "unordered_map");
    });
}
BENCHMARK(BM_CodigoParaTtpEmit)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

// The longest table (114 codes), exact search, hitting the last entries.
void BM_CodigoParaTnfseNaturezaOperacao(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        const auto mapa = MapaDeCodigos<TnfseNaturezaOperacao>(false);
        ComparaEmLote(
            estado, kChamadas, [&](int) { return CodigoParaTnfseNaturezaOperacao("991"); },
            [&](int) {
                const auto it = mapa.find("991");
                if (it == mapa.end()) throw std::runtime_error("código 991 fora da tabela");
                return it->second;
            },
            "unordered_map");
    });
}
BENCHMARK(BM_CodigoParaTnfseNaturezaOperacao)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

void BM_TCSTParaCodigo(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        const auto& codigos = TTabelaCodigos<TCST>::codigos;
        ComparaEmLote(
            estado, kChamadas, [&](int) { return TCSTParaCodigo(TCST::cst99); },
            [&](int) { return std::string(codigos[static_cast<std::size_t>(TCST::cst99)]); }, "array");
    });
}
BENCHMARK(BM_TCSTParaCodigo)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

void BM_NomeParaTnfseProvedor(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        std::unordered_map<std::string, TnfseProvedor> mapa;
        for (int i = 0; i < 256; ++i) {
            const std::string nome = TnfseProvedorParaNome(static_cast<TnfseProvedor>(i));
            if (nome.empty()) break;
            mapa.emplace(Minusculas(nome), static_cast<TnfseProvedor>(i));
        }
        ComparaEmLote(
            estado, kChamadas, [&](int) { return NomeParaTnfseProvedor("XTRTecnologia"); },
            [&](int) {
                const auto it = mapa.find(Minusculas("XTRTecnologia"));
                return it == mapa.end() ? TnfseProvedor::proNenhum : it->second;
            },
            "unordered_map");
    });
}
BENCHMARK(BM_NomeParaTnfseProvedor)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

void BM_SiglaPaisParaCodigoBacen(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        std::unordered_map<std::string_view, int> mapa;
        for (const auto& p : TabelaPaisesISO()) mapa.emplace(p.sigla, p.codigoBacen);
        ComparaEmLote(
            estado, kChamadas, [&](int) { return SiglaPaisParaCodigoBacen("ZW"); },
            [&](int) {
                const auto it = mapa.find("ZW");
                return it == mapa.end() ? 0 : it->second;
            },
            "unordered_map");
    });
}
BENCHMARK(BM_SiglaPaisParaCodigoBacen)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

// The note's members as a plain aggregate: the same types, in the same order, with the
// defaults TNFSe's constructor leaves them (its own initialisers and what Limpar sets).
struct NotaBruta {
    decltype(TNFSe::Situacao) Situacao = 0;
    decltype(TNFSe::SituacaoNfse) SituacaoNfse = TStatusNFSe::snNormal;
    decltype(TNFSe::NomeArq) NomeArq;
    decltype(TNFSe::InfID) InfID;
    decltype(TNFSe::IdentificacaoRps) IdentificacaoRps;
    decltype(TNFSe::DataEmissao) DataEmissao = 0;
    decltype(TNFSe::NaturezaOperacao) NaturezaOperacao = TnfseNaturezaOperacao::no1;
    decltype(TNFSe::RegimeEspecialTributacao) RegimeEspecialTributacao = TnfseRegimeEspecialTributacao::retNenhum;
    decltype(TNFSe::OptanteSimplesNacional) OptanteSimplesNacional = TnfseSimNao::snNao;
    decltype(TNFSe::OptanteMEISimei) OptanteMEISimei = TnfseSimNao::snNao;
    decltype(TNFSe::DataOptanteSimplesNacional) DataOptanteSimplesNacional = 0;
    decltype(TNFSe::LogradouLocalPrestacaoServico) LogradouLocalPrestacaoServico = TLogradouroLocalPrestacaoServico::llpTomador;
    decltype(TNFSe::IncentivadorCultural) IncentivadorCultural = TnfseSimNao::snNao;
    decltype(TNFSe::Producao) Producao = TnfseSimNao::snSim;
    decltype(TNFSe::StatusRps) StatusRps = TStatusRPS::srNormal;
    decltype(TNFSe::RpsSubstituido) RpsSubstituido;
    decltype(TNFSe::DataEmissaoRps) DataEmissaoRps = 0;
    decltype(TNFSe::SeriePrestacao) SeriePrestacao;
    decltype(TNFSe::Servico) Servico;
    decltype(TNFSe::Quartos) Quartos;
    decltype(TNFSe::Prestador) Prestador;
    decltype(TNFSe::Tomador) Tomador;
    decltype(TNFSe::Intermediario) Intermediario;
    decltype(TNFSe::ConstrucaoCivil) ConstrucaoCivil;
    decltype(TNFSe::DeducaoMateriais) DeducaoMateriais{};
    decltype(TNFSe::CondicaoPagamento) CondicaoPagamento;
    decltype(TNFSe::DataPagamento) DataPagamento = 0;
    decltype(TNFSe::Numero) Numero;
    decltype(TNFSe::CodigoVerificacao) CodigoVerificacao;
    decltype(TNFSe::Competencia) Competencia = 0;
    decltype(TNFSe::NfseSubstituida) NfseSubstituida;
    decltype(TNFSe::OutrasInformacoes) OutrasInformacoes;
    decltype(TNFSe::InformacoesComplementares) InformacoesComplementares;
    decltype(TNFSe::ValorCredito) ValorCredito = 0;
    decltype(TNFSe::OrgaoGerador) OrgaoGerador;
    decltype(TNFSe::ValoresNfse) ValoresNfse;
    decltype(TNFSe::ChaveAcesso) ChaveAcesso;
    decltype(TNFSe::Link) Link;
    decltype(TNFSe::NumeroLote) NumeroLote;
    decltype(TNFSe::DescricaoCodigoTributacaoMunicipio) DescricaoCodigoTributacaoMunicipio;
    decltype(TNFSe::dhRecebimento) dhRecebimento = 0;
    decltype(TNFSe::NfseCancelamento) NfseCancelamento;
    decltype(TNFSe::NfseSubstituidora) NfseSubstituidora;
    decltype(TNFSe::MotivoCancelamento) MotivoCancelamento;
    decltype(TNFSe::JustificativaCancelamento) JustificativaCancelamento;
    decltype(TNFSe::CodigoCancelamento) CodigoCancelamento;
    decltype(TNFSe::IdentificacaoRemessa) IdentificacaoRemessa;
    decltype(TNFSe::cNFSe) cNFSe = 0;
    decltype(TNFSe::refNF) refNF;
    decltype(TNFSe::TipoEmissao) TipoEmissao = TTipoEmissao::teNormalNFSe;
    decltype(TNFSe::EmpreitadaGlobal) EmpreitadaGlobal = TEmpreitadaGlobal::EgOutros;
    decltype(TNFSe::ModeloNFSe) ModeloNFSe;
    decltype(TNFSe::Canhoto) Canhoto = TnfseCanhoto::tcNenhum;
    decltype(TNFSe::Transportadora) Transportadora;
    decltype(TNFSe::Despesa) Despesa;
    decltype(TNFSe::infAdicAT) infAdicAT{};
    decltype(TNFSe::TipoRecolhimento) TipoRecolhimento;
    decltype(TNFSe::email) email;
    decltype(TNFSe::TipoTributacaoRPS) TipoTributacaoRPS{};
    decltype(TNFSe::Assinatura) Assinatura;
    decltype(TNFSe::Transacao) Transacao{};
    decltype(TNFSe::RegRec) RegRec{};
    decltype(TNFSe::FrmRec) FrmRec{};
    decltype(TNFSe::DataFatoGerador) DataFatoGerador = 0;
    decltype(TNFSe::PercentualCargaTributaria) PercentualCargaTributaria = 0;
    decltype(TNFSe::ValorCargaTributaria) ValorCargaTributaria = 0;
    decltype(TNFSe::PercentualCargaTributariaMunicipal) PercentualCargaTributariaMunicipal = 0;
    decltype(TNFSe::ValorCargaTributariaMunicipal) ValorCargaTributariaMunicipal = 0;
    decltype(TNFSe::PercentualCargaTributariaEstadual) PercentualCargaTributariaEstadual = 0;
    decltype(TNFSe::ValorCargaTributariaEstadual) ValorCargaTributariaEstadual = 0;
    decltype(TNFSe::TipoNota) TipoNota = 0;
    decltype(TNFSe::SiglaUF) SiglaUF;
    decltype(TNFSe::EspecieDocumento) EspecieDocumento = 0;
    decltype(TNFSe::SerieTalonario) SerieTalonario = 0;
    decltype(TNFSe::FormaPagamento) FormaPagamento = 0;
    decltype(TNFSe::NumeroParcelas) NumeroParcelas = 0;
    decltype(TNFSe::id_sis_legado) id_sis_legado = 0;
    decltype(TNFSe::SituacaoTrib) SituacaoTrib{};
    decltype(TNFSe::Genericos) Genericos;
    decltype(TNFSe::verAplic) verAplic;
    decltype(TNFSe::tpEmit) tpEmit{};
    decltype(TNFSe::OptanteSN) OptanteSN = TOptanteSN::osnNaoOptante;
    decltype(TNFSe::RegimeApuracaoSN) RegimeApuracaoSN = TRegimeApuracaoSN::raFederaisMunicipalpeloSN;
    decltype(TNFSe::subst) subst;
    decltype(TNFSe::cMotivoEmisTI) cMotivoEmisTI{};
    decltype(TNFSe::cLocEmi) cLocEmi;
    decltype(TNFSe::chNFSeRej) chNFSeRej;
    decltype(TNFSe::IBSCBS) IBSCBS;
    decltype(TNFSe::infNFSe) infNFSe;
    decltype(TNFSe::EqptoRecibo) EqptoRecibo;
    decltype(TNFSe::Vencimento) Vencimento = 0;
    decltype(TNFSe::tpXML) tpXML{};
    decltype(TNFSe::Emitente) Emitente;
    decltype(TNFSe::QtdReg30) QtdReg30 = 0;
    decltype(TNFSe::ValReg30) ValReg30 = 0;
    decltype(TNFSe::QtdReg40) QtdReg40 = 0;
    decltype(TNFSe::QtdReg50) QtdReg50 = 0;
};

// What a new note must hold, whichever side built it.
struct Padroes {
    TnfseNaturezaOperacao natureza;
    TnfseSimNao simples, producao;
    TStatusRPS statusRps;
    TTipoEmissao emissao;
    TOptanteSN optante;
    TRegimeApuracaoSN apuracao;
    TLogradouroLocalPrestacaoServico local;
    bool vazia;
    bool operator==(const Padroes&) const = default;
};

template <class Nota>
Padroes PadroesDe(const Nota& n) {
    return {n.NaturezaOperacao,
            n.OptanteSimplesNacional,
            n.Producao,
            n.StatusRps,
            n.TipoEmissao,
            n.OptanteSN,
            n.RegimeApuracaoSN,
            n.LogradouLocalPrestacaoServico,
            n.Numero.empty() && n.OutrasInformacoes.empty() && n.ValorCredito == 0 && n.Servico.ItemServico.Count() == 0};
}

// Building and freeing a whole note (every block is created with it).
void BM_NovaNota(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        static_assert(sizeof(NotaBruta) == sizeof(TNFSe), "a nota bruta não tem os membros da nota");
        ComparaEmLote(
            estado, 1000,
            [&](int) {
                TNFSe nota;
                benchmark::DoNotOptimize(&nota);
                return PadroesDe(nota);
            },
            [&](int) {
                NotaBruta nota;
                benchmark::DoNotOptimize(&nota);
                return PadroesDe(nota);
            },
            "agregado");
        if (!PadroesDe(TNFSe()).vazia) throw std::runtime_error("a nota nova não está vazia");
        estado.counters["bytes_da_nota"] = sizeof(TNFSe);
    });
}
BENCHMARK(BM_NovaNota)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

}  // namespace
