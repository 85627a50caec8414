#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, ASan, UBSan) in a build folder
# of their own and runs each one for a bounded time over its seeds, the samples
# and inputs made from them. A crash, leak, hang or sanitizer report fails the run; the
# input that caused it is kept in build/artifacts/fuzz/ beside the target's log. Prints
# the executions of each target.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${KOVR_FUZZ_BUILD_DIR:-$here/build/fuzz}"
artefatos="${KOVR_ARTIFACTS_DIR:-$here/build/artifacts}/fuzz"
segundos="${KOVR_FUZZ_SECONDS:-30}"
# The tests' shared folder the configuration gathers (the repository's samples, schemas and
# data, with those of ../shared when it exists).
shared="$build/shared"
amostras="$shared/samples/nfse-nacional"

lancador=()
if command -v ccache >/dev/null; then
  lancador=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DKOVR_FUZZ=ON -DKOVR_BENCH=OFF \
  "${lancador[@]}" >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target kovr_fuzz

# Inputs made from the shared files: national API replies that pack each sample as the
# API does (gzip or zlib, Base64), the first lines of the shared CSV files, the services INI.
geradas="$build/sementes"
rm -rf "$geradas"
mkdir -p "$geradas"/{resposta_nacional,csv,servicos_ini}
for f in "$amostras"/*.xml; do
  [ -e "$f" ] || continue
  n=$(basename "$f" .xml)
  gz=$(gzip -c "$f" | base64 -w0)
  zl=$(python3 -c 'import base64, sys, zlib; print(base64.b64encode(zlib.compress(open(sys.argv[1], "rb").read())).decode())' "$f")
  printf '{"dataHoraProcessamento":"2026-12-15T10:00:00-03:00","chaveAcesso":"%s","nfseXmlGZipB64":"%s"}' \
    "$n" "$gz" >"$geradas/resposta_nacional/$n.json"
  printf '{"StatusProcessamento":"DOCUMENTOS_LOCALIZADOS","LoteDFe":[{"NSU":1,"ChaveAcesso":"%s","TipoDocumento":"NFSE","ArquivoXml":"%s"}]}' \
    "$n" "$zl" >"$geradas/resposta_nacional/$n-dfe.json"
  printf '{"eventos":[{"chaveAcesso":"%s","tipoEvento":"101101","arquivoXml":"%s"}]}' \
    "$n" "$gz" >"$geradas/resposta_nacional/$n-eventos.json"
done
for f in "$shared"/data/*.csv; do
  [ -e "$f" ] && head -n 40 "$f" >"$geradas/csv/$(basename "$f")"
done
cp "$here/resources/nfse/FscNFSeXServicos.base.ini" "$geradas/servicos_ini/"
# The element names of the national schemas, as start and end tags, for the XML readers.
grep -oh 'element name="[A-Za-z0-9_]*"' "$shared"/schemas/nfse-nacional/*/*.xsd | sed 's/element name="\(.*\)"/\1/' |
  sort -u | while read -r n; do printf '"<%s>"\n"</%s>"\n' "$n" "$n"; done >"$geradas/xml.dict"

declare -A extras=(
  [leitor_nacional]="$amostras"
  [resposta_nacional]="$geradas/resposta_nacional $amostras"
  [servicos_ini]="$geradas/servicos_ini"
  [assinatura]="$amostras"
  [csv]="$geradas/csv"
  [importacao]="$amostras"
  [arquivo_zip]=""
  [cabecalho_email]=""
)
declare -A dicionarios=(
  [leitor_nacional]="-dict=$geradas/xml.dict"
  [importacao]="-dict=$geradas/xml.dict"
  [resposta_nacional]="-dict=$geradas/xml.dict"
)
alvos=(leitor_nacional resposta_nacional servicos_ini assinatura csv importacao arquivo_zip cabecalho_email)

mkdir -p "$artefatos"
falhas=()
for t in "${alvos[@]}"; do
  corpus="$build/corpus/$t"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  rm -f "$artefatos/$t"-*
  log="$artefatos/$t.log"
  rc=0
  temporaria="$build/tmp/$t"
  rm -rf "$temporaria"
  mkdir -p "$temporaria"
  # libFuzzer writes new inputs to the first folder only: the seeds and samples are read.
  KOVR_FUZZ_TMP="$temporaria" ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$here/.ci/lsan.supp:print_suppressions=0" \
    timeout -k 10 $((segundos + 120)) "$build/fuzz/fuzz_$t" \
    -max_total_time="$segundos" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artefatos/$t-" ${dicionarios[$t]:-} "$corpus" "$here/fuzz/$t/seeds" ${extras[$t]} >"$log" 2>&1 || rc=$?
  rm -rf "$temporaria"
  execucoes=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -n 1 | awk '{print $2}')
  if [ "$rc" -eq 0 ]; then
    printf 'fuzz %-18s %10s execuções, nada encontrado\n' "$t" "${execucoes:-?}"
  else
    printf 'fuzz %-18s %10s execuções, FALHA (código %s): veja %s\n' "$t" "${execucoes:-?}" "$rc" "$log"
    grep -m 3 -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" || true
    falhas+=("$t")
  fi
done
if [ ${#falhas[@]} -gt 0 ]; then
  echo "fuzz: achados em ${falhas[*]} (entradas e logs em $artefatos)"
  exit 1
fi
