//go:build !cgo

package vorpa

// The module reaches the runtime, which is C, through cgo alone: a build without it
// (CGO_ENABLED=0, Go's default when cross-compiling or without a C compiler) stops here, with
// the identifier below as the compiler's message. Every other file builds with cgo only.
var _ = the_vorpa_module_needs_cgo__build_it_with_CGO_ENABLED_1_and_a_C_compiler
