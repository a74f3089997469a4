#!/usr/bin/env bash
# Seeds a corpus from the stream fixtures: each file prefixed with the selector of its protocol
# (plain and small budgets, tools on and off).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?corpus folder}"
mkdir -p "$out"
index_of() {
  case "$1" in openai*) echo 0;; responses*) echo 1;; anthropic*) echo 2;; ollama*) echo 3;; proxy*) echo 4;; deepseek*) echo 5;; esac
}
for file in "$here"/../../support/fixtures/streams/*; do
  name="$(basename "$file")"
  protocol="$(index_of "$name")"
  for extra in 0 8; do
    selector=$((protocol + extra))
    for chunking in 0 135; do
      { printf "\\x$(printf %02x $selector)\\x$(printf %02x $chunking)"; cat "$file"; } > "$out/$name.$selector.$chunking"
    done
  done
done
