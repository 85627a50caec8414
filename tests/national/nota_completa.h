// A note that fills every group the national DPS writer writes, in the two layouts.
#pragma once

#include "nfse_model/FscNFSeXClass.h"
#include "platform/DateTime.h"

namespace national::teste {

using namespace nfse_model;

// A company taker in Niterói.
inline void PreencherTomador(TDadosTomador& t) {
    t.Identificacao.CNPJCPF = "39847728000199";
    // The ampersand has to reach the XML escaped: left raw, xmllint and xmlsec1 could not parse
    // the signed file.
    t.RazaoSocial = "Cliente & Filhos";
    t.Endereco.Logradouro = "Av Rio Branco";
    t.Endereco.Numero = "123";
    t.Endereco.Bairro = "Centro";
    t.Endereco.CodigoMunicipio = "3303302";
    t.Endereco.CEP = "24020077";
    t.Contato.Telefone = "2132332301";
    t.Contato.Email = "cliente@example.com";
}

// A recipient other than the taker, in Rio de Janeiro.
inline void PreencherDestinatario(TIBSCBSDPS& g) {
    g.indDest = TindDest::idTomadorAdquirenteIguais;
    g.dest.CNPJCPF = "11222333000181";
    g.dest.RazaoSocial = "Destinatario Final";
    // This city code is a number, while CodigoMunicipio in the other addresses takes the same kind
    // of code as text.
    g.dest.Endereco.endNac.cMun = 3304557;
    g.dest.Endereco.endNac.CEP = "20011000";
    g.dest.Endereco.xLgr = "Rua Destino";
    g.dest.Endereco.nro = "7";
    g.dest.Endereco.xBairro = "Centro";
}

// nt009 fills the groups of the NT 009 layout (adjustment of the base, real estate with
// city, movable goods) instead of those of the layout without technical note.
inline void PreencherNota(TNFSe& n, bool nt009) {
    n.IdentificacaoRps.Serie = "900";
    n.IdentificacaoRps.Numero = "4321";
    // The issue carries a time of day and the Competencia below only the date, both on 10 December
    // 2026.
    n.DataEmissaoRps = platform::EncodeDateTime(2026, 12, 10, 14, 30, 0);
    n.Competencia = platform::EncodeDate(2026, 12, 10);
    n.verAplic = "Kovrinex 1.0";
    n.tpEmit = TtpEmit::teTomador;
    n.cMotivoEmisTI = TcMotivoEmisTI::meObrigadoEmitir;
    // The signing tests set the writer's CodMunEmit to this same city, 3304557, so change the two
    // together.
    n.cLocEmi = "3304557";
    // The key of the replaced note begins with the city code 3304557 and contains the provider's
    // CNPJ, both set in this function. Keep them in agreement when either one changes.
    n.subst.chSubstda = "33045572211905971000105000000000000126012345678901";
    n.subst.cMotivo = TcMotivo::cmOutros;
    n.subst.xMotivo = "Substituicao por erro de valor";
    n.OptanteSN = TOptanteSN::osnOptanteMEEPP;
    n.RegimeApuracaoSN = TRegimeApuracaoSN::raFederaisMunicipalforaSN;
    n.RegimeEspecialTributacao = TnfseRegimeEspecialTributacao::retSociedadeProfissionais;

    auto& p = n.Prestador;
    // The cancellation test names this same CNPJ as the author of its event.
    p.Identificacao.CNPJCPF = "11905971000105";
    p.Identificacao.InscricaoMunicipal = "12345";
    p.RazaoSocial = "Kovrinex Servicos Ltda";
    p.Endereco.Logradouro = "Rua da Assembleia";
    p.Endereco.Numero = "10";
    p.Endereco.Complemento = "Sala 201";
    p.Endereco.Bairro = "Centro";
    p.Endereco.CodigoMunicipio = "3304557";
    p.Endereco.CEP = "20011000";
    p.Endereco.UF = "RJ";
    p.Contato.Telefone = "2132332300";
    p.Contato.Email = "contato@kovrinex.com.br";

    PreencherTomador(n.Tomador);

    auto& i = n.Intermediario;
    // The intermediary is identified by a foreign NIF instead of a CNPJ. Its address therefore
    // goes by country code and a city written out, with no CodigoMunicipio, and its postal code is
    // not the eight digits of a Brazilian CEP.
    i.Identificacao.NIF = "PT123456789";
    i.RazaoSocial = "Intermediario do Exterior";
    i.Endereco.CodigoPais = 1600;  // Portugal
    i.Endereco.CEP = "1000-001";
    i.Endereco.xMunicipio = "Lisboa";
    i.Endereco.UF = "Lisboa";
    i.Endereco.Logradouro = "Rua Augusta";
    i.Endereco.Numero = "1";
    i.Endereco.Bairro = "Baixa";

    auto& s = n.Servico;
    s.CodigoMunicipio = "3304557";
    s.ItemListaServico = "010101";
    s.CodigoTributacaoMunicipio = "001";
    s.Discriminacao = "Analise de sistemas|Suporte mensal";
    s.CodigoNBS = "115021000";
    s.CodigoInterContr = "CTR77";
    s.comExt.mdPrestacao = TmdPrestacao::mpTransfronteirico;
    s.comExt.vincPrest = TvincPrest::vpSemVinculo;
    s.comExt.tpMoeda = 220;
    s.comExt.mecAFComexP = TmecAFComexP::mapsDesconhecido;
    s.comExt.mecAFComexT = TmecAFComexT::matsDesconhecido;
    s.comExt.movTempBens = TMovTempBens::mtNao;
    s.comExt.mdic = 0;
    // Each layout's own fields: the writer refuses those of the other layout.
    if (!nt009) {
        // The fraction matters: under the pt_BR locale a number written through the C library
        // would get a decimal comma, which the schema check refuses. The other layout carries the
        // same 1800.5 in vFatura.
        s.comExt.vServMoeda = 1800.5;
        s.comExt.nDI = "DI123";
    } else {
        s.comExt.nFatura = "202612001";
        s.comExt.vFatura = 1800.5;
        s.comExt.nDUIMP = "26BR00000123456";
        s.comExt.nDUE = "26BR0000012345";
        s.comExt.nContCambio = "123456789";
    }
    s.Evento.xNome = "Congresso de Sistemas";
    s.Evento.dtIni = platform::EncodeDate(2026, 12, 1);
    s.Evento.dtFim = platform::EncodeDate(2026, 12, 3);
    s.Evento.Endereco.CEP = "20011000";
    s.Evento.Endereco.Logradouro = "Av Presidente Vargas";
    s.Evento.Endereco.Numero = "500";
    s.Evento.Endereco.Bairro = "Centro";
    s.infoCompl.idDocTec = "DOC-1";
    s.infoCompl.docRef = "Contrato 12/2026";
    s.infoCompl.xPed = "PED-55";
    // NovoItem appends an item and returns a reference to it, so these two calls leave two items
    // in the list, in this order.
    s.infoCompl.gItemPed.NovoItem().xItemPed = "Item 1";
    s.infoCompl.gItemPed.NovoItem().xItemPed = "Item 2";
    s.infoCompl.xInfComp = "Informacoes complementares";
    auto& o = n.ConstrucaoCivil;
    o.inscImobFisc = "IMOB-1";
    o.CodigoObra = "OBRA-42";

    auto& v = s.Valores;
    v.ValorRecebido = 9800;
    // The signing test searches the XML for this amount as the exact text 10000.00 in vServ and
    // changes it to 10001.00 to break the signature. Another value here makes that search fail.
    v.ValorServicos = 10000;
    v.DescontoIncondicionado = 100;
    v.DescontoCondicionado = 50;
    if (nt009) {
        // The total equals the vAjusteAplic of the single document below: 100 applied out of the
        // 300 that document is worth. A second document would have to be added to this total to
        // keep them equal.
        v.vAjusteBCISSQN = 100;
        auto& d = v.docAjusteBC.NovoItem();
        d.tpAjusteBC = TtpAjusteBC::tajbc2;
        d.xTpAjusteBC = "Materiais";
        d.vTotDoc = 300;
        d.vAjusteAplic = 100;
        d.dtEmiDoc = platform::EncodeDate(2026, 11, 20);
        d.dFeNacional.tipoChaveDFe = TtipoChaveDFe::tcNFe;
        // Digits three to six of an NF-e key are its year and month: 2611 here, agreeing with the
        // issue date of 20 November 2026.
        d.dFeNacional.chaveDFe = "33261111905971000105550010000001231000001234";
        d.fornec.Identificacao.CNPJCPF = "39847728000199";
        d.fornec.RazaoSocial = "Fornecedor de Materiais";
    } else {
        // This layout describes the same purchase as a deduction: 100 taken out of 300 deductible,
        // with the same key and supplier. The amounts stand only in the document, with no total
        // beside it, and the supplier also gets an address.
        auto& d = v.DocDeducao.NovoItem();
        d.chNFe = "33261111905971000105550010000001231000001234";
        d.tpDedRed = TtpDedRed::drMateriais;
        d.dtEmiDoc = platform::EncodeDate(2026, 11, 20);
        d.vDedutivelRedutivel = 300;
        d.vDeducaoReducao = 100;
        d.fornec.Identificacao.CNPJCPF = "39847728000199";
        d.fornec.RazaoSocial = "Fornecedor de Materiais";
        d.fornec.Endereco.CodigoMunicipio = "3303302";
        d.fornec.Endereco.CEP = "24020077";
        d.fornec.Endereco.Logradouro = "Rua do Fornecedor";
        d.fornec.Endereco.Numero = "9";
        d.fornec.Endereco.Bairro = "Industrial";
    }
    v.tribMun.tribISSQN = TtribISSQN::tiOperacaoTributavel;
    v.tribMun.nBM = "33045570100001";
    v.tribMun.pRedBCBM = 10;
    v.tribMun.tpRetISSQN = TtpRetISSQN::trNaoRetido;
    v.tribMun.pAliq = 5;
    v.tribFed.CST = TCST::cst01;
    // The PIS and Cofins amounts below are literals that follow from this base: 0.65% of 10000 is
    // 65 and 3% is 300. Nothing here recalculates them, so a new base or rate needs new amounts.
    v.tribFed.vBCPisCofins = 10000;
    v.tribFed.pAliqPis = 0.65;
    v.tribFed.pAliqCofins = 3;
    v.tribFed.vPis = 65;
    v.tribFed.vCofins = 300;
    v.tribFed.tpRetPisCofins = TtpRetPisCofins::trpcRetido;
    v.tribFed.vRetCP = 110;
    v.tribFed.vRetIRRF = 150;
    v.tribFed.vRetCSLL = 12.5;
    // These three are percentages, not amounts; the municipal 5 repeats the pAliq given above.
    v.totTrib.pTotTribFed = 6.5;
    v.totTrib.pTotTribEst = 0;
    v.totTrib.pTotTribMun = 5;

    auto& g = n.IBSCBS;
    g.finNFSe = TfinNFSe::fnfsRegular;
    g.indFinal = TindFinal::ifSim;
    g.cIndOp = "100301";
    PreencherDestinatario(g);
    if (nt009) {
        // Here the property is placed by its city and the registration and cCIB belong to each
        // unit in gUnidImob. The other layout puts both directly on the property.
        g.imovel.cMun = 3304557;
        g.imovel.gLocacao.pCopropriedade = 50;
        g.imovel.gLocacao.vTotOper = 5000;
        auto& u = g.imovel.gUnidImob.NovoItem();
        u.inscImobFisc = "UNI-1";
        u.cCIB = "12345678";
        auto& a = u.gAjusteBCLocImoveis.NovoItem();
        a.tpAjusteBCLocImoveis = TtpAjusteBCLocImoveis::tabl01;
        a.vAjusteBCLocImoveis = 200;
        auto& b = g.bensMoveis.NovoItem();
        b.cNCMBemMovel = "84713012";
        b.xNCMBemMovel = "Computador portatil";
        b.qtdNCMBemMovel = 2;
    } else {
        g.imovel.inscImobFisc = "IMOB-1";
        g.imovel.cCIB = "12345678";
    }
    // Each cClassTrib begins with the three digits of its CST: 000 goes with 000001, and in the
    // regular taxation below 010 goes with 010001. Change them in pairs.
    g.valores.trib.gIBSCBS.CST = TCSTIBSCBS::cst000;
    g.valores.trib.gIBSCBS.cClassTrib = "000001";
    g.valores.trib.gIBSCBS.cCredPres = TcCredPres::cp01;
    g.valores.trib.gIBSCBS.gTribRegular.CSTReg = TCSTIBSCBS::cst010;
    g.valores.trib.gIBSCBS.gTribRegular.cClassTribReg = "010001";
    g.valores.trib.gIBSCBS.gDif.pDifUF = 10;
    g.valores.trib.gIBSCBS.gDif.pDifMun = 10;
    g.valores.trib.gIBSCBS.gDif.pDifCBS = 10;
}

}  // namespace national::teste
