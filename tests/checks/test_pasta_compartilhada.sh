#!/usr/bin/env bash
# The gathering of the tests' shared folder against small trees of its own: without a
# shared folder the tests read the repository's samples, schemas and data; with one, its
# documents are added (a name in both is read from it), its schema versions replace the
# program's copies whole, the program's data stays, and what no source has any longer
# leaves the gathered folder.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/apoio_camadas.sh"
script="$1"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
raiz="$t/raiz"
comp="$t/shared"
dest="$t/build/shared"
mkdir -p "$raiz"/tests/amostras/nfse-nacional "$raiz"/resources/schemas/nfse-nacional/{1.01,1.01-nt009} \
    "$raiz"/tests/esquemas/nfse-nacional/1.00 "$raiz"/resources/data
echo arvore >"$raiz/tests/amostras/nfse-nacional/dps-a.xml"
echo arvore >"$raiz/tests/amostras/nfse-nacional/SOURCES.md"
echo programa >"$raiz/resources/schemas/nfse-nacional/1.01/DPS_v1.01.xsd"
echo programa >"$raiz/resources/schemas/nfse-nacional/1.01/tiposSimples_v1.01.xsd"
echo programa >"$raiz/resources/schemas/nfse-nacional/1.01-nt009/DPS_v1.01.xsd"
echo testes >"$raiz/tests/esquemas/nfse-nacional/1.00/DPS_v1.00.xsd"
echo programa >"$raiz/resources/data/municipios.csv"
reune() { cmake -DRAIZ="$raiz" -DCOMPARTILHADA="$comp" -DDESTINO="$dest" -P "$script" >/dev/null || exit 1; }
# What the gathered folder holds: one line per file, "path=content".
conteudo() { (cd "$dest" && find . -type f | sort | while read -r f; do echo "${f#./}=$(cat "$f")"; done); }

reune
saida=$(conteudo)
confere_relato "$saida" \
    'samples/nfse-nacional/dps-a.xml=arvore' 'samples/nfse-nacional/SOURCES.md=arvore' \
    'schemas/nfse-nacional/1.01/DPS_v1.01.xsd=programa' 'schemas/nfse-nacional/1.01-nt009/DPS_v1.01.xsd=programa' \
    'schemas/nfse-nacional/1.00/DPS_v1.00.xsd=testes' 'data/municipios.csv=programa'

mkdir -p "$comp"/samples/nfse-nacional "$comp"/schemas/nfse-nacional/{1.01,1.00} "$comp"/data
echo compartilhada >"$comp/samples/nfse-nacional/dps-a.xml"
echo compartilhada >"$comp/samples/nfse-nacional/nfse-nova.xml"
echo compartilhada >"$comp/schemas/nfse-nacional/1.01/DPS_v1.01.xsd"
echo compartilhada >"$comp/schemas/nfse-nacional/1.00/DPS_v1.00.xsd"
echo compartilhada >"$comp/data/municipios.csv"
echo compartilhada >"$comp/data/servicos_nacional.csv"
reune
saida=$(conteudo)
confere_relato "$saida" \
    'samples/nfse-nacional/dps-a.xml=compartilhada' 'samples/nfse-nacional/nfse-nova.xml=compartilhada' \
    'samples/nfse-nacional/SOURCES.md=arvore' \
    'schemas/nfse-nacional/1.01/DPS_v1.01.xsd=compartilhada' 'schemas/nfse-nacional/1.01-nt009/DPS_v1.01.xsd=programa' \
    'schemas/nfse-nacional/1.00/DPS_v1.00.xsd=compartilhada' \
    'data/municipios.csv=programa' 'data/servicos_nacional.csv=compartilhada'
if [[ "$saida" == *tiposSimples* ]]; then
    echo "a schema version of the shared folder was mixed with the program's copy:"
    echo "$saida"
    exit 1
fi

# A document removed from the shared folder leaves the gathered one at the next gathering.
rm "$comp/samples/nfse-nacional/nfse-nova.xml"
rm -r "$comp"
reune
saida=$(conteudo)
if [[ "$saida" == *nfse-nova* || "$saida" == *compartilhada* ]]; then
    echo "files of a shared folder that is gone stayed in the gathered folder:"
    echo "$saida"
    exit 1
fi
confere_relato "$saida" 'samples/nfse-nacional/dps-a.xml=arvore' 'schemas/nfse-nacional/1.01/tiposSimples_v1.01.xsd=programa'
