//! Generates the conformance program's Rust at build time, through vorpa-build, on the
//! project's vorpa.toml: `conformance_store_get` is mapped there, `conformance_store_put` here.

fn main() {
    let builder = vorpa_build::Builder::new("../project")
        .worker_timeout(600)
        .rust_extern("conformance_store_put", "crate::host::store_put");
    builder.prepare_worker().unwrap_or_else(|e| panic!("{e}"));
    let build = builder.compile_lean().unwrap_or_else(|e| panic!("{e}"));
    println!("cargo::rustc-env=CONFORMANCE_RS={}", build.main_file.display());
}
