#!/usr/bin/env bash
# The layering check against a small tree of its own: it accepts includes down the order
# and Qt in the Qt layers, and reports each include that points up, each Qt header outside
# the Qt layers and each Qt-layer header included from outside them.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/apoio_camadas.sh"
script="$1"
arvore=$(mktemp -d)
trap 'rm -rf "$arvore"' EXIT
mkdir -p "$arvore"/{platform,nfse_model,national,foundation/ui,danfse,app}
printf '#include "platform/Text.h"\n#include <string>\n' >"$arvore/nfse_model/Bom.cpp"
printf '#include <QWidget>\n#include "foundation/KovrCore.h"\n' >"$arvore/foundation/ui/Tela.cpp"
printf '#include <QPainter>\n#include "national/PadraoNacional_LerXml.h"\n' >"$arvore/danfse/Form.cpp"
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
saida=$("$script" "$arvore" 2>&1) && {
    echo "a tree that breaks the layering was accepted"
    exit 1
}
esperado=(
    'platform/Ruim.cpp:1: "foundation/KovrCore.h" points up the order'
    'nfse_model/Qt.h:1: Qt header <QString> outside the Qt layers'
    'foundation/Modelo.cpp:1: "foundation/ui/KovrPadraoView.h" is a Qt-layer header'
    'national/Provedor.cpp:1: "danfse/Form.h" points up the order'
    'check-layering: 4 include(s) break the layering'
)
confere_relato "$saida" "${esperado[@]}"
