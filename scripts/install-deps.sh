#!/usr/bin/env bash
# Installs the Debian packages listed in packages.txt that are not installed yet.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed 's/\s.*//' | grep -v '^$')
# One query for all of them: dpkg names each package it knows with its state (one it has never
# seen it leaves out, with a word on stderr and a failing status, which mean "missing" here).
declare -A instalado=()
while IFS=$'\t' read -r nome estado; do
  [ "$estado" = "install ok installed" ] && instalado["$nome"]=1
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for p in "${wanted[@]}"; do
  [ -n "${instalado[$p]:-}" ] || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Instalando pacotes: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The program's users run it under pt_BR.UTF-8, and so does the second run of the tests of
# the note's road (ctest -L pt_BR): the locale is generated once, when missing.
tem_pt_br() { locale -a 2>/dev/null | grep -qi '^pt_BR\.utf-\?8$'; }
if ! tem_pt_br; then
  $sudo sed -i 's/^# *\(pt_BR.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^pt_BR.UTF-8 UTF-8' /etc/locale.gen || echo 'pt_BR.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi
if ! tem_pt_br; then
  $sudo localedef -i pt_BR -c -f UTF-8 -A /usr/share/locale/locale.alias pt_BR.UTF-8 ||
    echo "Não foi possível gerar o locale pt_BR.UTF-8: os testes em pt_BR vão falhar." >&2
fi
