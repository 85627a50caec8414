// The note's road through the screens against the national API's stand-in: the stand-in, the
// services file pointing at it, the schemas, and a service a DPS can carry.
#pragma once

#include <memory>
#include <string>

#include "apoio_telas_nfse.h"
#include "tests/fakes/national_api.h"
#include "tests/fakes/national_componente.h"
#include "tests/fakes/smtp.h"

namespace apoio_telas_nfse {

class TelasNacional : public Telas {
  protected:
    std::unique_ptr<kovr_fakes::NationalApi> api_;
    int servico = 0;  // with its municipal tax code and NBS given, so a note of it goes through Transmitir

    void PreparaEmissaoNacional() {
        api_ = std::make_unique<kovr_fakes::NationalApi>(kovr_fakes::ConfigDoPki(apoio_workflow::kPki));
        apoio_workflow::Gravar("FscNFSeXServicos.ini",
                               kovr_fakes::ServicosIniNacional(*api_, std::to_string(CodMunicEmpresa)));
        InstalaSchemas();
        servico = NovoServico("DESENVOLVIMENTO DE SISTEMAS", "010101", Currency::FromInt(1500));
        TKovrDB db;
        db.ExecuteSQL(
            "UPDATE SERVICOS SET CTRIB_MUN = '001', CNBS = '115021000' WHERE ID = " + std::to_string(servico), true);
    }

    // A draft of the client with one item of the service, as the editor saves it.
    int Rascunho(int cliente, const std::string& tomador) {
        auto n = CriaNFSe();
        n->SetCompetencia(platform::Date());
        n->SetIdCliente(cliente);
        n->SetTomadorNome(tomador);
        n->SetValorServico(Currency::FromInt(1500));
        n->SetCodMunicPrest(CodMunicEmpresa);
        n->SetMunicPrest("RIO DE JANEIRO");
        n->SetUFPrest("RJ");
        n->SetDiscriminacao("Sistema de gestão, dezembro de 2026");
        std::int32_t id = 0;
        EXPECT_TRUE(CriaNFSeModel()->acao(TAcao::Incluir).entidade(n).salvar(id));
        EXPECT_TRUE(CriaNFSeItemModel()->adiciona(id, servico, "DESENVOLVIMENTO DE SISTEMAS", Currency::FromInt(1),
                                                  Currency::FromInt(1500), Currency()));
        return id;
    }

    // The company's e-mail set up on an SSL SMTP stand-in that takes its login.
    std::unique_ptr<kovr_fakes::SmtpFake> SmtpDoEmissor() {
        const std::string usuario = "emissor@kovrinex.com.br", senha = "s3nh@-de-app";
        auto& cfg = *foundation::Config;
        cfg.SetSMTPHost("localhost");
        cfg.SetSMTPUsuario(usuario);
        cfg.SetSMTPSenha(senha);
        auto smtp = std::make_unique<kovr_fakes::SmtpFake>(apoio_workflow::kPki, (pasta_ / "smtp").string(),
                                                           kovr_fakes::SmtpFake::Modo::SSL, usuario, senha);
        cfg.SetSMTPPorta(smtp->Porta());
        cfg.SetSMTPSSL(true);
        return smtp;
    }
};

}  // namespace apoio_telas_nfse
