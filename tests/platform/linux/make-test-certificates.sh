#!/bin/sh
# Throw-away certificates for the HTTPS tests, made at build time and never committed:
# two unrelated CAs ("ca" and "other"), each signing a server certificate for 127.0.0.1.
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext
serial=1
for name in ca other; do
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
        -subj "/CN=Brelo test $name" -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign,cRLSign \
        -keyout "$name-ca.key" -out "$name-ca.pem" 2>/dev/null
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -subj "/CN=127.0.0.1" -keyout "$name-server.key" -out "$name-server.csr" 2>/dev/null
    openssl x509 -req -in "$name-server.csr" -CA "$name-ca.pem" -CAkey "$name-ca.key" \
        -set_serial "$serial" -days 3650 -extfile server.ext -out "$name-server.pem" 2>/dev/null
    serial=$((serial + 1))
done
