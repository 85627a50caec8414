#!/usr/bin/env bash
# Checks the layering of the libraries. Each library builds only on the libraries below it:
#
#   platform <- nfse_model <- dfe <- nfse_component <- national
#                                                  <- danfse
#   platform <- nfse_model <- foundation
#   workflow: all of them (the fiscal libraries and the foundation meet here) <- app
#
# The fiscal libraries (dfe, nfse_component, national, danfse) and the foundation are two
# branches over platform and nfse_model: the foundation never includes a header of dfe,
# nfse_component, national or danfse, nor they one of the foundation; national and danfse
# do not include each other. A source of a library may include the headers of its own
# library and of those it builds on, never of another. Qt headers are included only in the
# Qt layers: the */ui/ folders, danfse/ and app/ (tests and benchmarks are not checked). A
# source outside those layers does not include a header of a */ui/ folder either.
# Inside a library, the units that build on others of the same library are declared below
# (degraus) in their order; a source never includes the header of a unit later in that
# order than its own (an include running back up inside the library).
# Usage: scripts/check-layering.sh [root of the tree]; exit status 1 with one line per fault.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

camadas=(platform nfse_model dfe nfse_component national danfse foundation workflow app)
# What each library builds on, directly; a library also builds on what those build on.
declare -A sobre=(
    [platform]=""
    [nfse_model]="platform"
    [dfe]="nfse_model"
    [nfse_component]="dfe"
    [national]="nfse_component"
    [danfse]="nfse_component"
    [foundation]="nfse_model"
    [workflow]="national danfse foundation"
    [app]="workflow"
)
# base[lib]: the libraries lib may include, itself first (the closure of sobre).
declare -A base
fecho() {
    local lib="$1" r="$1" d b
    for d in ${sobre[$lib]}; do
        [ -n "${base[$d]+x}" ] || fecho "$d"
        for b in ${base[$d]}; do
            case " $r " in *" $b "*) ;; *) r="$r $b" ;; esac
        done
    done
    base[$lib]="$r"
}
for camada in "${camadas[@]}"; do [ -n "${base[$camada]+x}" ] || fecho "$camada"; done

# The steps inside a library, lowest first: file patterns (relative to the root; '*' also
# crosses '/'), the first that matches giving the step. A file no pattern matches is on the
# ground step, below all of them.
#   workflow: the tool objects and services < the controllers, which use them < the start's
#             wiring, which knows both (KovrRegistro.cpp) < the screens
#   danfse:   the component and the base form < the national form derived from it
declare -A degraus=(
    [workflow]="workflow/controller_* workflow/KovrRegistro.* workflow/ui/*"
    [danfse]="danfse/FscNFSeXDANFSeRLPadraoNacional.*"
)
# Sets passo to the step of file $2 of library $1 (no subshell: it runs for every include).
degrau() {
    local i=0 padrao padroes
    passo=0
    read -r -a padroes <<<"${degraus[$1]-}"  # no file-name expansion of the patterns
    for padrao in "${padroes[@]}"; do
        i=$((i + 1))
        # shellcheck disable=SC2053 # the pattern is a glob on purpose
        if [[ "$2" == $padrao ]]; then
            passo=$i
            return 0
        fi
    done
    return 0
}

falhas=0
falha() {
    echo "$1: $2" >&2
    falhas=$((falhas + 1))
}

for camada in "${camadas[@]}"; do
    [ -d "$camada" ] || continue
    while IFS= read -r -d '' arquivo; do
        degrau "$camada" "$arquivo"
        meu_degrau=$passo
        qt_permitido=0
        case "$arquivo" in
            */ui/* | danfse/* | app/*) qt_permitido=1 ;;
        esac
        n=0
        while IFS= read -r linha; do
            n=$((n + 1))
            [[ "$linha" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]+)[\"\>] ]] || continue
            delim="${BASH_REMATCH[1]}"
            alvo="${BASH_REMATCH[2]}"
            if [ "$delim" = "<" ]; then
                if [[ "$alvo" =~ ^Q[A-Za-z0-9_]*(/|$) ]] && [ $qt_permitido -eq 0 ]; then
                    falha "$arquivo:$n" "Qt header <$alvo> outside the Qt layers (*/ui/, danfse/, app/)"
                fi
                continue
            fi
            lib="${alvo%%/*}"
            [ "$lib" != "$alvo" ] || continue
            [ -n "${base[$lib]+x}" ] || continue
            if [[ " ${base[$camada]} " != *" $lib "* ]]; then
                if [[ " ${base[$lib]} " == *" $camada "* ]]; then
                    falha "$arquivo:$n" "\"$alvo\" points up the order ($camada builds only on:${base[$camada]#"$camada"})"
                else
                    falha "$arquivo:$n" "\"$alvo\" is of a library $camada does not build on ($camada builds only on:${base[$camada]#"$camada"})"
                fi
            elif [ $qt_permitido -eq 0 ] && [[ "$alvo" == */ui/* ]]; then
                falha "$arquivo:$n" "\"$alvo\" is a Qt-layer header, included outside the Qt layers"
            elif [ "$lib" = "$camada" ] && [ -n "${degraus[$camada]+x}" ] && degrau "$camada" "$alvo" &&
                [ "$passo" -gt "$meu_degrau" ]; then
                falha "$arquivo:$n" "\"$alvo\" runs back up inside $camada (it builds on this source)"
            fi
        done <"$arquivo"
    done < <(find "$camada" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print0 | sort -z)
done

if [ $falhas -gt 0 ]; then
    echo "check-layering: $falhas include(s) break the layering" >&2
    exit 1
fi
echo "check-layering: the includes follow the layering"
