#!/usr/bin/env bash
# The layering check against a small tree of its own: it accepts includes down the order
# and Qt in the Qt layers, and reports each include that points up, each include into a
# library of the other branch (the foundation and the fiscal libraries dfe, nfse_component,
# national and danfse; national and danfse between them), each Qt header outside the Qt
# layers and each Qt-layer header included from outside them.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/apoio_camadas.sh"
script="$1"
arvore=$(mktemp -d)
trap 'rm -rf "$arvore"' EXIT
mkdir -p "$arvore"/{platform,nfse_model,dfe,nfse_component,national,foundation/ui,danfse,workflow,app}
printf '#include "platform/Text.h"\n#include <string>\n' >"$arvore/nfse_model/Bom.cpp"
printf '#include <QWidget>\n#include "foundation/KovrCore.h"\n' >"$arvore/foundation/ui/Tela.cpp"
printf '#include <QPainter>\n#include "nfse_component/FscNFSeX.h"\n' >"$arvore/danfse/Form.cpp"
printf '#include "nfse_model/FscNFSeXClass.h"\n#include "platform/Text.h"\n' >"$arvore/foundation/Modelo.h"
printf '#include "foundation/KovrCore.h"\n#include "national/PadraoNacional_LerXml.h"\n#include "danfse/Form.h"\n' \
    >"$arvore/workflow/KovrFsc.cpp"
printf '#include "foundation/ui/view_principal.h"\n#include <QApplication>\n' >"$arvore/app/main.cpp"
if ! saida=$("$script" "$arvore" 2>&1); then
    echo "a tree that follows the layering was refused:"
    echo "$saida"
    exit 1
fi
printf '#include "foundation/KovrCore.h"\n' >"$arvore/platform/Ruim.cpp"
printf '  #  include <QString>\n' >"$arvore/nfse_model/Qt.h"
printf '#include "foundation/ui/KovrPadraoView.h"\n' >"$arvore/foundation/Modelo.cpp"
printf '#include "danfse/Form.h"\n' >"$arvore/national/Provedor.cpp"
# The foundation reaching into each fiscal library, and they into the foundation.
printf '#include "national/PadraoNacional_Provider.h"\n#include "danfse/Form.h"\n' >"$arvore/foundation/Nota.cpp"
printf '#include "dfe/FscDFe.h"\n#include "nfse_component/FscNFSeX.h"\n' >"$arvore/foundation/Envio.cpp"
printf '#include "platform/Text.h"\n#include "foundation/KovrCore.h"\n' >"$arvore/dfe/Config.cpp"
printf '#include "national/PadraoNacional_LerXml.h"\n' >"$arvore/danfse/Leitura.cpp"
saida=$("$script" "$arvore" 2>&1) && {
    echo "a tree that breaks the layering was accepted"
    exit 1
}
esperado=(
    'platform/Ruim.cpp:1: "foundation/KovrCore.h" points up the order'
    'nfse_model/Qt.h:1: Qt header <QString> outside the Qt layers'
    'foundation/Modelo.cpp:1: "foundation/ui/KovrPadraoView.h" is a Qt-layer header'
    'national/Provedor.cpp:1: "danfse/Form.h" is of a library national does not build on'
    'foundation/Nota.cpp:1: "national/PadraoNacional_Provider.h" is of a library foundation does not build on'
    'foundation/Nota.cpp:2: "danfse/Form.h" is of a library foundation does not build on'
    'foundation/Envio.cpp:1: "dfe/FscDFe.h" is of a library foundation does not build on'
    'foundation/Envio.cpp:2: "nfse_component/FscNFSeX.h" is of a library foundation does not build on'
    'dfe/Config.cpp:2: "foundation/KovrCore.h" is of a library dfe does not build on'
    'danfse/Leitura.cpp:1: "national/PadraoNacional_LerXml.h" is of a library danfse does not build on'
    'check-layering: 10 include(s) break the layering'
)
confere_relato "$saida" "${esperado[@]}"
