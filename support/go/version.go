//go:build cgo

package vorpa

// Version is the vorpa release this module belongs to; a generated package works only with the
// module of the release that generated it.
const Version = "1.108.38"

// EnforceVersion1_108_38 exists only in this release of the module: a generated package names
// the constant of its release, so that another release fails to compile it.
const EnforceVersion1_108_38 = true
