/*
 * Creates blank services, handed out through the IServico interface.
 */
#include "foundation/dbo_servico.h"

namespace foundation {

std::shared_ptr<IServico> CriaServico() { return std::make_shared<TServico>(); }

}  // namespace foundation
