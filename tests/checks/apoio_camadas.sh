# Shared by the layering check's tests: every expected line must be in the check's report.
# Usage: confere_relato "$saida" "linha esperada" ...
confere_relato() {
    local saida="$1"
    shift
    local e
    for e in "$@"; do
        if [[ "$saida" != *"$e"* ]]; then
            echo "missing: $e"
            echo "$saida"
            exit 1
        fi
    done
    echo "ok"
}
