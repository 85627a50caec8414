/*
 * Ties six page identifiers to functions that build their screens, and gives the service screen
 * its official-list search, so the code that opens a page needs only its TPagina value.
 */
#include "foundation/ui/view_principal.h"
#include "workflow/ui/KovrTelas.h"
#include "workflow/ui/view_busca.h"
#include "workflow/ui/view_cliente.h"
#include "workflow/ui/view_change_log.h"
#include "workflow/ui/view_config.h"
#include "workflow/ui/view_nf_relatorio_envio_xml.h"
#include "workflow/ui/view_servico.h"

namespace workflow::ui {

using foundation::ui::RegistraCriaView;
using foundation::ui::TPagina;

// Nothing is built here: a screen comes into being only when its lambda is called, so this has to
// run before one of these pages is asked for.
void RegistraTelasCadastros() {
    // The lambdas capture nothing and return a new object on each call, with dono passed to its
    // constructor.
    RegistraCriaView(TPagina::Clientes, [](QWidget* dono) { return new TClienteView(dono); });
    RegistraCriaView(TPagina::ClienteCadastro, [](QWidget* dono) { return new TClienteCadastroView(dono); });
    RegistraCriaView(TPagina::Configuracao, [](QWidget* dono) { return new TConfigView(dono); });
    RegistraCriaView(TPagina::RelatorioEnvioXml, [](QWidget* dono) { return new TNFRelatorioEnvioXmlView(dono); });
    RegistraCriaView(TPagina::Novidades, [](QWidget* dono) { return new TChangeLogView(dono); });
    RegistraCriaView(TPagina::Servicos, [](QWidget* dono) { return new TServicoView(dono); });
    // The service screen's official-list button opens the service-list search dialog.
    DefineBuscaServicoOficial(
        [](QWidget* dono, const std::string& texto) { return BuscaServico(dono, QString::fromStdString(texto)); });
}

}  // namespace workflow::ui
