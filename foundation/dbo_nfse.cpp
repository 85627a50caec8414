/*
 * Creates blank notes, handed out through the INFSe interface.
 */
#include "foundation/dbo_nfse.h"

namespace foundation {

std::shared_ptr<INFSe> CriaNFSe() { return std::make_shared<TNFSe>(); }

}  // namespace foundation
