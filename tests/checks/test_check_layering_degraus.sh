#!/usr/bin/env bash
# The steps inside a library, against a small tree of its own: a unit may include the units
# of its own step and of the steps below, and each include of a unit that builds on the
# including one (the tool object including the controllers, the base form the national
# form) is reported.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/apoio_camadas.sh"
script="$1"
arvore=$(mktemp -d)
trap 'rm -rf "$arvore"' EXIT
mkdir -p "$arvore"/{workflow/ui,danfse}
printf '#include "workflow/KovrNFSe.h"\n' >"$arvore/workflow/KovrFsc.cpp"
printf '#include "workflow/controller_nfse.h"\n#include "workflow/KovrFsc.h"\n' >"$arvore/workflow/controller_nfse.cpp"
printf '#include "workflow/controller_nfse.h"\n#include "workflow/KovrFsc.h"\n' >"$arvore/workflow/KovrRegistro.cpp"
printf '#include <QWidget>\n#include "workflow/controller_nfse.h"\n' >"$arvore/workflow/ui/view_nfse.cpp"
printf '#include "danfse/FscNFSeXDANFSeRL.h"\n' >"$arvore/danfse/FscNFSeXDANFSeRLPadraoNacional.cpp"
printf '#include "danfse/FscNFSeXDANFSeRL.h"\n#include "danfse/FscRLReport.h"\n' >"$arvore/danfse/FscNFSeXDANFSeRL.cpp"
if ! saida=$("$script" "$arvore" 2>&1); then
    echo "a tree whose units include only down their steps was refused:"
    echo "$saida"
    exit 1
fi
printf '#include "workflow/KovrNFSe.h"\n#include "workflow/controller_nfse.h"\n' >"$arvore/workflow/KovrFsc.cpp"
printf '#include "workflow/KovrRegistro.h"\n' >"$arvore/workflow/controller_cliente.cpp"
printf '#include "danfse/FscNFSeXDANFSeRL.h"\n#include "danfse/FscNFSeXDANFSeRLPadraoNacional.h"\n' \
    >"$arvore/danfse/FscNFSeXDANFSeRL.cpp"
saida=$("$script" "$arvore" 2>&1) && {
    echo "a tree with includes running back up inside a library was accepted"
    exit 1
}
esperado=(
    'workflow/KovrFsc.cpp:2: "workflow/controller_nfse.h" runs back up inside workflow'
    'workflow/controller_cliente.cpp:1: "workflow/KovrRegistro.h" runs back up inside workflow'
    'danfse/FscNFSeXDANFSeRL.cpp:2: "danfse/FscNFSeXDANFSeRLPadraoNacional.h" runs back up inside danfse'
    'check-layering: 3 include(s) break the layering'
)
confere_relato "$saida" "${esperado[@]}"
