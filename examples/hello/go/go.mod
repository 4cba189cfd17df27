// The example's Go module: the package hello that vorpa generates, and this host. The support
// module vorpa comes from a local distribution DIST (`vorpa-dist local DIST`):
//     go mod edit -replace=vorpa=DIST/go
module hello

go 1.22

require vorpa v1.108.38
