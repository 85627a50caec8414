#include "foundation/ui/KovrDialogosQt.h"
#include "foundation/ui/view_principal.h"
#include "workflow/ui/KovrTelas.h"
#include "workflow/ui/view_input.h"
#include "workflow/ui/view_nfse.h"
#include "workflow/ui/view_nfse_cadastro.h"

namespace workflow::ui {

void RegistraTelasNFSe() {
    using foundation::ui::TPagina;
    foundation::ui::RegistraCriaView(TPagina::NFSe, [](QWidget* owner) { return new TNFSeView(owner); });
    foundation::ui::RegistraCriaView(TPagina::NFSeCadastro,
                                     [](QWidget* owner) { return new TNFSeCadastroView(owner); });
    foundation::ui::RegistraFormInformaTexto(InformaTextoForm);
    foundation::ui::RegistraFormInformaValor(InformaValorForm);
}

}  // namespace workflow::ui
