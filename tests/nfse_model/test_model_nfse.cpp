// The note document: defaults of a new note, the partial reset, the owning lists and the
// public-link template.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "nfse_model/FscNFSeXClass.h"
#include "platform/DateTime.h"

using namespace nfse_model;

// Exercises a note the way its callers do: reading a new one, filling it, resetting it, moving it
// and building its link. Every test creates its own notes, so none depends on another. Lists own
// their items: NovoItem appends one and returns a reference to it, and ObterItem finds it again by
// index. Limpar and MontarLink both work on the note's current contents, so those tests first fill
// the members involved and then compare the outcome.
TEST(NFSeModelo, NewNoteDefaults) {
    TNFSe n;
    EXPECT_EQ(n.NaturezaOperacao, TnfseNaturezaOperacao::no1);
    EXPECT_EQ(n.EmpreitadaGlobal, TEmpreitadaGlobal::EgOutros);
    EXPECT_EQ(n.OptanteSimplesNacional, TnfseSimNao::snNao);
    EXPECT_EQ(n.OptanteMEISimei, TnfseSimNao::snNao);
    EXPECT_EQ(n.IncentivadorCultural, TnfseSimNao::snNao);
    // Production starts as yes, as does Tomador.AtualizaTomador below, while the other yes/no
    // members checked here start as no.
    EXPECT_EQ(n.Producao, TnfseSimNao::snSim);
    EXPECT_EQ(n.Tomador.TomadorExterior, TnfseSimNao::snNao);
    EXPECT_EQ(n.Tomador.AtualizaTomador, TnfseSimNao::snSim);
    EXPECT_EQ(n.SituacaoNfse, TStatusNFSe::snNormal);
    EXPECT_EQ(n.TipoEmissao, TTipoEmissao::teNormalNFSe);
    EXPECT_EQ(n.Canhoto, TnfseCanhoto::tcNenhum);
    EXPECT_EQ(n.LogradouLocalPrestacaoServico, TLogradouroLocalPrestacaoServico::llpTomador);
    EXPECT_EQ(n.OptanteSN, TOptanteSN::osnNaoOptante);
    EXPECT_EQ(n.RegimeApuracaoSN, TRegimeApuracaoSN::raFederaisMunicipalpeloSN);
    EXPECT_EQ(n.RegimeEspecialTributacao, TnfseRegimeEspecialTributacao::retNenhum);
    EXPECT_EQ(n.tpXML, TtpXML::txmlRPS);
    EXPECT_EQ(n.tpEmit, TtpEmit::tePrestador);
    // A date is held as a number, and zero is also the value to which Limpar returns Competencia.
    EXPECT_EQ(n.DataEmissao, 0.0);
    EXPECT_TRUE(n.Numero.empty());

    // Service values and taxes.
    const TValores& v = n.Servico.Valores;
    EXPECT_EQ(v.ISSRetido, TnfseSituacaoTributaria::stNormal);
    EXPECT_EQ(v.tribMun.tpBM, TtpBM::tbNenhum);
    EXPECT_EQ(v.tribMun.tpSusp, TtpSusp::tsNenhum);
    // The default is not the value behind code 0, which the conversion tests show to be
    // timImunidade.
    EXPECT_EQ(v.tribMun.tpImunidade, TtpImunidade::timNenhum);
    EXPECT_EQ(v.totTrib.indTotTrib, TindTotTrib::indSim);
    // Six amounts are checked through one sum, so a failure shows the total only; split it to find
    // the member that changed.
    EXPECT_EQ(v.ValorServicos + v.ValorDeducoes + v.ValorIss + v.BaseCalculo + v.Aliquota + v.ValorLiquidoNfse, 0.0);
    EXPECT_EQ(n.Servico.MunicipioIncidencia, 0);
    EXPECT_FALSE(n.Servico.PrestadoEmViasPublicas);

    // IBS/CBS groups exist and are empty.
    EXPECT_TRUE(n.IBSCBS.dest.CNPJCPF.empty());
    // Nested groups can be read on a new note without being created first.
    EXPECT_EQ(n.IBSCBS.dest.Endereco.endNac.cMun, 0);
    EXPECT_EQ(n.IBSCBS.imovel.cMun, 0);
    EXPECT_TRUE(n.IBSCBS.imovel.Endereco.xLgr.empty());
    EXPECT_EQ(n.IBSCBS.valores.trib.gIBSCBS.CST, TCSTIBSCBS::cstNenhum);
    EXPECT_EQ(n.IBSCBS.valores.trib.gIBSCBS.cCredPres, TcCredPres::cpNenhum);
    EXPECT_EQ(n.IBSCBS.tpEnteGov, TtpEnteGov::tcgNenhum);
    // The IBSCBS group inside infNFSe is a separate member from the one directly on the note, and
    // both need their defaults.
    EXPECT_EQ(n.infNFSe.IBSCBS.cLocalidadeIncid, 0);
    EXPECT_EQ(n.infNFSe.cLocIncid, 0);

    // Every list is empty.
    const std::vector<std::pair<const char*, int>> listas = {
        {"ItemServico", n.Servico.ItemServico.Count()},
        {"Deducao", n.Servico.Deducao.Count()},
        {"Imposto", n.Servico.Imposto.Count()},
        {"gItemPed", n.Servico.infoCompl.gItemPed.Count()},
        {"DocDeducao", n.Servico.Valores.DocDeducao.Count()},
        {"docAjusteBC", n.Servico.Valores.docAjusteBC.Count()},
        {"Parcelas", n.CondicaoPagamento.Parcelas.Count()},
        {"Quartos", n.Quartos.Count()},
        {"email", n.email.Count()},
        {"Despesa", n.Despesa.Count()},
        {"Genericos", n.Genericos.Count()},
        {"gRefNFSe", n.IBSCBS.gRefNFSe.Count()},
        {"bensMoveis", n.IBSCBS.bensMoveis.Count()},
        {"gUnidImob", n.IBSCBS.imovel.gUnidImob.Count()},
        {"documentos", n.IBSCBS.valores.gReeRepRes.documentos.Count()},
        {"pgto", n.IBSCBS.gPgtoVinc.pgto.Count()},
    };
    // The counts were taken while the table was being built, so they describe the note before any
    // item was added.
    for (const auto& [nome, quantos] : listas) EXPECT_EQ(quantos, 0) << nome;
}

TEST(NFSeModelo, NewServiceItemHasUnitUN) {
    TNFSe n;
    // The reference points at the item inside the list, so writing through it changes the note
    // itself.
    TItemServicoCollectionItem& item = n.Servico.ItemServico.NovoItem();
    EXPECT_EQ(item.Unidade, "UN");
    EXPECT_TRUE(item.Descricao.empty());
    EXPECT_TRUE(item.CodServico.empty());
    EXPECT_EQ(item.Quantidade, 0.0);
    // Compares addresses rather than contents, which proves that index 0 gives back the very same
    // object and not a copy.
    EXPECT_EQ(&n.Servico.ItemServico.ObterItem(0), &item);
}

// Indexes start at 0, so with two items the valid ones are 0 and 1.
TEST(NFSeModelo, ObterItemOutsideTheListIsARangeError) {
    TNFSe n;
    n.Servico.Valores.DocDeducao.NovoItem().chNFSe = "1";
    n.Servico.Valores.DocDeducao.NovoItem().chNFSe = "2";
    EXPECT_EQ(n.Servico.Valores.DocDeducao.ObterItem(1).chNFSe, "2");
    // The count itself is the first index out of range.
    EXPECT_THROW(n.Servico.Valores.DocDeducao.ObterItem(2), std::out_of_range);
    // The index is signed, so a negative one has to be refused as well and must not wrap round to
    // a large position.
    EXPECT_THROW(n.Servico.Valores.DocDeducao.ObterItem(-1), std::out_of_range);
    // In an empty list even index 0 is out of range.
    EXPECT_THROW(n.IBSCBS.gRefNFSe.ObterItem(0), std::out_of_range);
}

// After Limpar a note still carries the provider, the customer, the service values and the access
// key. Code that needs a note with no trace of the previous one has to create a new TNFSe.
TEST(NFSeModelo, LimparEmptiesSevenListsAndKeepsTheRest) {
    TNFSe n;
    // Every member set before the call gets something other than its default, otherwise a reset
    // could not be told from a member left alone.
    n.Numero = "12";
    n.CodigoVerificacao = "ABC";
    n.NomeArq = "nota.xml";
    n.Competencia = platform::EncodeDate(2026, 3, 5);
    n.OutrasInformacoes = "obs";
    n.InformacoesComplementares = "compl";
    n.verAplic = "1.0";
    n.NaturezaOperacao = TnfseNaturezaOperacao::no50;
    n.OptanteSN = TOptanteSN::osnOptanteMEI;
    n.RpsSubstituido.Numero = "3";
    // Set among the members that are cleared, but this one survives, unlike the RpsSubstituido
    // number above it.
    n.IdentificacaoRps.Numero = "9";
    n.NfseCancelamento.DataHora = 46000;
    n.Servico.ItemServico.NovoItem();
    n.Servico.Deducao.NovoItem();
    n.CondicaoPagamento.Parcelas.NovoItem();
    n.Quartos.NovoItem();
    n.email.NovoItem();
    n.Despesa.NovoItem();
    n.Genericos.NovoItem();
    // Kept:
    n.Prestador.Identificacao.CNPJCPF = "12345678000195";
    n.Tomador.RazaoSocial = "Cliente";
    n.Servico.Discriminacao = "Serviço";
    n.Servico.Valores.ValorServicos = 1500.5;
    // This list under Valores is kept, although Servico.Deducao, one level up, is emptied.
    n.Servico.Valores.DocDeducao.NovoItem();
    n.Servico.Valores.docAjusteBC.NovoItem();
    n.Servico.Imposto.NovoItem();
    n.Servico.infoCompl.gItemPed.NovoItem();
    n.IBSCBS.valores.trib.gIBSCBS.CST = TCSTIBSCBS::cst000;
    n.IBSCBS.gRefNFSe.NovoItem();
    n.infNFSe.nNFSe = "77";
    n.ChaveAcesso = "4321";

    n.Limpar();

    EXPECT_TRUE(n.Numero.empty());
    EXPECT_TRUE(n.CodigoVerificacao.empty());
    EXPECT_TRUE(n.NomeArq.empty());
    EXPECT_EQ(n.Competencia, 0.0);
    EXPECT_TRUE(n.OutrasInformacoes.empty());
    EXPECT_TRUE(n.InformacoesComplementares.empty());
    EXPECT_TRUE(n.verAplic.empty());
    // The reset restores the defaults of a new note, so the expected value is the same as in
    // NewNoteDefaults.
    EXPECT_EQ(n.NaturezaOperacao, TnfseNaturezaOperacao::no1);
    EXPECT_EQ(n.OptanteSN, TOptanteSN::osnNaoOptante);
    EXPECT_TRUE(n.RpsSubstituido.Numero.empty());
    EXPECT_EQ(n.NfseCancelamento.DataHora, 0.0);
    EXPECT_EQ(n.Servico.ItemServico.Count(), 0);
    EXPECT_EQ(n.Servico.Deducao.Count(), 0);
    EXPECT_EQ(n.CondicaoPagamento.Parcelas.Count(), 0);
    EXPECT_EQ(n.Quartos.Count(), 0);
    EXPECT_EQ(n.email.Count(), 0);
    EXPECT_EQ(n.Despesa.Count(), 0);
    EXPECT_EQ(n.Genericos.Count(), 0);

    EXPECT_EQ(n.IdentificacaoRps.Numero, "9");
    EXPECT_EQ(n.Prestador.Identificacao.CNPJCPF, "12345678000195");
    EXPECT_EQ(n.Tomador.RazaoSocial, "Cliente");
    EXPECT_EQ(n.Servico.Discriminacao, "Serviço");
    EXPECT_EQ(n.Servico.Valores.ValorServicos, 1500.5);
    // From here on, a count of 1 shows that the item added before the reset is still there.
    EXPECT_EQ(n.Servico.Valores.DocDeducao.Count(), 1);
    EXPECT_EQ(n.Servico.Valores.docAjusteBC.Count(), 1);
    EXPECT_EQ(n.Servico.Imposto.Count(), 1);
    EXPECT_EQ(n.Servico.infoCompl.gItemPed.Count(), 1);
    EXPECT_EQ(n.IBSCBS.valores.trib.gIBSCBS.CST, TCSTIBSCBS::cst000);
    EXPECT_EQ(n.IBSCBS.gRefNFSe.Count(), 1);
    EXPECT_EQ(n.infNFSe.nNFSe, "77");
    EXPECT_EQ(n.ChaveAcesso, "4321");
}

TEST(NFSeModelo, NestedListsLiveAndDieWithTheNote) {
    // Held by pointer so that the source note can be destroyed while the note moved out of it is
    // still in use.
    auto n = std::make_unique<TNFSe>();
    for (int u = 0; u < 2; ++u) {
        auto& unidade = n->IBSCBS.imovel.gUnidImob.NovoItem();
        unidade.Endereco.xLgr = "Rua " + std::to_string(u);
        // Stores 0, 1 and 2 in turn, so the item at index 2 is expected to hold 2.0.
        for (int a = 0; a < 3; ++a) unidade.gAjusteBCLocImoveis.NovoItem().vAjusteBCLocImoveis = a;
    }
    n->IBSCBS.valores.gReeRepRes.documentos.NovoItem().fornec.xNome = "Fornecedor";
    EXPECT_EQ(n->IBSCBS.imovel.gUnidImob.ObterItem(1).gAjusteBCLocImoveis.ObterItem(2).vAjusteBCLocImoveis, 2.0);
    // The note moves as a whole (the component keeps its notes in a list).
    TNFSe outra = std::move(*n);
    // Destroys the source before anything is read from the target, so nested lists that still
    // depended on the old note would show up here.
    n.reset();
    EXPECT_EQ(outra.IBSCBS.imovel.gUnidImob.Count(), 2);
    EXPECT_EQ(outra.IBSCBS.imovel.gUnidImob.ObterItem(0).Endereco.xLgr, "Rua 0");
    // A list given to a writable list property replaces the old one.
    TemailCollection copias;
    copias.NovoItem().emailCC = "a@b.com.br";
    outra.email.NovoItem();
    outra.email.NovoItem();
    // The target had two items and the new list has one. A count of 1 means replacement; appending
    // would have given 3.
    outra.email = std::move(copias);
    // ASSERT stops the test here, because reading index 0 of an empty list would raise.
    ASSERT_EQ(outra.email.Count(), 1);
    EXPECT_EQ(outra.email.ObterItem(0).emailCC, "a@b.com.br");
}

TEST(NFSeModelo, MontarLinkFillsTheTemplate) {
    TNFSe n;
    n.Numero = "123";
    // The dash and the dot are there for the alphanumeric-only placeholder, which must turn this
    // into AB12c.
    n.CodigoVerificacao = "AB-12.c";
    n.ChaveAcesso = "43260312345678000195000000000000012603123456789012";
    // The %ValorServico% placeholder is filled from this net amount; ValorServicos stays at 0 in
    // this note. The result is 1500,5, with a decimal comma, no thousands separator and no padding
    // zero.
    n.Servico.Valores.ValorLiquidoNfse = 1500.5;
    n.Prestador.Identificacao.CNPJCPF = "12345678000195";
    n.Prestador.Identificacao.InscricaoMunicipal = "998877";
    n.infNFSe.ID = "NFS4326";
    n.DataEmissao = platform::EncodeDateTime(2026, 3, 5, 14, 30, 0);

    struct Caso {
        std::string modelo;
        TLinkNFSeParam parametros;
        std::string esperado;
    };
    // Gives both templates different texts, so picking the wrong one is visible. Ambiente keeps
    // its default, which selects ProLinkURL.
    const auto P = [](std::string modelo) {
        TLinkNFSeParam p;
        p.ProLinkURL = std::move(modelo);
        p.HomLinkURL = "hom";
        return p;
    };
    // An empty date format falls back to day/month/year. The first date placeholder decides the
    // format: identical ones are all replaced, while one with another format, or without its
    // closing percent sign, stays as it is. Names are case-sensitive, so %cnpj% is left alone, as
    // is an unknown name.
    std::vector<Caso> casos = {
        {"chave", P("https://x/?c=%ChaveAcesso%"), "https://x/?c=" + n.ChaveAcesso},
        {"data YYYYMMDD", P("d=%DataEmissao:YYYYMMDD%"), "d=20260305"},
        {"data sem formato", P("d=%DataEmissao:%"), "d=05/03/2026"},
        {"data duas vezes", P("%DataEmissao:DD%-%DataEmissao:DD%"), "05-05"},
        {"segunda data com outro formato", P("%DataEmissao:YYYY%/%DataEmissao:MM%"), "2026/%DataEmissao:MM%"},
        {"data sem fecho", P("d=%DataEmissao:YYYY"), "d=%DataEmissao:YYYY"},
        {"numero e verificacao", P("%NumeroNFSe%|%CodVerif%|%CodVerifSoAlfanum%"), "123|AB-12.c|AB12c"},
        {"cnpj", P("%Cnpj% %CnpjComMascara% %InscMunic%"), "12345678000195 12.345.678/0001-95 998877"},
        {"valor", P("v=%ValorServico%"), "v=1500,5"},
        {"id", P("%ID%"), "NFS4326"},
        {"desconhecido", P("%Outro%%cnpj%"), "%Outro%%cnpj%"},
    };
    {
        // The town name is put in lower case and loses its blank on the way into the link.
        TLinkNFSeParam p = P("%xMunicipio%");
        p.xMunicipio = "Porto Alegre";
        casos.push_back({"municipio", p, "portoalegre"});
    }
    {
        // Values given in the parameters win over the note's own, so 9 is expected although the
        // note has number 123.
        TLinkNFSeParam p = P("%NumeroNFSe%/%ChaveAcesso%/%Cnpj%");
        p.NumNFSe = "9";
        p.ChaveAcesso = "K";
        p.CNPJ = "11222333000181";
        casos.push_back({"parametros preenchidos prevalecem", p, "9/K/11222333000181"});
    }
    {
        TLinkNFSeParam p = P("pro");
        // Ambiente 1 switches to HomLinkURL, and its placeholders are filled from the same note.
        p.Ambiente = 1;
        p.HomLinkURL = "hom/%NumeroNFSe%";
        casos.push_back({"homologacao", p, "hom/123"});
    }
    for (const auto& c : casos) EXPECT_EQ(n.MontarLink(&c.parametros), c.esperado) << c.modelo;
    // Without parameters there is no template, and the answer is empty text rather than an
    // exception.
    EXPECT_EQ(n.MontarLink(nullptr), "");
}
