//! Finds the vorpa runtime library and its header `vorpa.h` in a runtime distribution, links
//! the library, and writes `rt::intrinsics` and the ABI version from the header.
//!
//! The distribution is the directory named by `VORPA_RUNTIME_DIR` when it is set, else the
//! distribution this crate lies in (`<distribution>/rust/vorpa`, so `../..`). Either way it
//! holds `runtime/include/vorpa.h` and `runtime/lib/libvorpa_runtime.a`.

use std::env;
use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};

const SECTION_BEGIN: &str = "/* BEGIN GENERATED: runtime primitives";
const SECTION_END: &str = "/* END GENERATED: runtime primitives */";

fn main() {
    println!("cargo::rerun-if-env-changed=VORPA_RUNTIME_DIR");
    println!("cargo::rerun-if-changed=build.rs");
    println!("cargo::rerun-if-changed=src/__runtime/fast_paths.rs");
    let manifest =
        PathBuf::from(env::var("CARGO_MANIFEST_DIR").expect("cargo sets CARGO_MANIFEST_DIR"));
    let distribution = match env::var_os("VORPA_RUNTIME_DIR") {
        Some(dir) => PathBuf::from(dir),
        None => manifest.join("..").join(".."),
    };
    let header = distribution.join("runtime/include/vorpa.h");
    let lib_dir = distribution.join("runtime/lib");
    let header_text = fs::read_to_string(&header).unwrap_or_else(|error| {
        fail(&format!(
            "cannot read {}: {error}; set VORPA_RUNTIME_DIR to a vorpa runtime distribution \
             (made by `vorpa-dist local DIR`)",
            header.display()
        ))
    });
    if !lib_dir.join("libvorpa_runtime.a").is_file() {
        fail(&format!(
            "{} holds no libvorpa_runtime.a; set VORPA_RUNTIME_DIR to a vorpa runtime distribution \
             (made by `vorpa-dist local DIR`)",
            lib_dir.display()
        ));
    }
    println!("cargo::rerun-if-changed={}", header.display());
    println!(
        "cargo::rerun-if-changed={}",
        lib_dir.join("libvorpa_runtime.a").display()
    );

    let out = PathBuf::from(env::var("OUT_DIR").expect("cargo sets OUT_DIR"));
    let abi = abi_version(&header_text).unwrap_or_else(|| {
        fail(&format!(
            "{} defines no VORPA_ABI_VERSION",
            header.display()
        ))
    });
    write(
        &out.join("abi.rs"),
        &format!("pub const ABI_VERSION: u32 = {abi};\n"),
    );
    let fast = fast_path_names(&manifest.join("src/__runtime/fast_paths.rs"));
    let intrinsics = intrinsics_text(&header_text, &fast)
        .unwrap_or_else(|message| fail(&format!("{}: {message}", header.display())));
    write(&out.join("intrinsics.rs"), &intrinsics);

    // Linked where the final program is linked, not bundled into this crate: the runtime then
    // sits once in a program whatever links it, and a test can link another build of it.
    println!("cargo::rustc-link-search=native={}", lib_dir.display());
    println!("cargo::rustc-link-lib=static:-bundle=vorpa_runtime");
    for library in ["gmp", "icui18n", "icuuc", "stdc++"] {
        println!("cargo::rustc-link-lib=dylib={library}");
    }
}

fn fail(message: &str) -> ! {
    eprintln!("error: {message}");
    std::process::exit(1)
}

fn write(path: &Path, text: &str) {
    fs::write(path, text)
        .unwrap_or_else(|error| fail(&format!("cannot write {}: {error}", path.display())));
}

fn abi_version(header: &str) -> Option<u32> {
    header.lines().find_map(|line| {
        line.strip_prefix("#define VORPA_ABI_VERSION ")?
            .trim()
            .parse()
            .ok()
    })
}

/// The words of the fast paths' source: a primitive named there is implemented there (some
/// through a macro that takes the names), which the generated signature check confirms.
fn fast_path_names(path: &Path) -> Vec<String> {
    let text = fs::read_to_string(path)
        .unwrap_or_else(|error| fail(&format!("cannot read {}: {error}", path.display())));
    let mut words: Vec<String> = text
        .lines()
        .filter(|line| !line.starts_with("use ") && !line.trim_start().starts_with("//"))
        .flat_map(|line| {
            line.split(|c: char| !(c.is_ascii_alphanumeric() || c == '_'))
                .filter(|word| word.starts_with("lean_"))
        })
        .map(str::to_owned)
        .collect();
    words.sort();
    words.dedup();
    words
}

fn rust_type(c_type: &str) -> Result<&'static str, String> {
    Ok(match c_type {
        "vorpa_obj" => "Obj",
        "uint8_t" => "u8",
        "uint16_t" => "u16",
        "uint32_t" => "u32",
        "uint64_t" => "u64",
        "size_t" => "usize",
        "double" => "f64",
        "float" => "f32",
        other => return Err(format!("unknown C type {other} in the primitive section")),
    })
}

/// One primitive prototype: its name and its Rust parameter and result types.
struct Prototype {
    name: String,
    params: Vec<&'static str>,
    result: &'static str,
}

fn prototype(line: &str) -> Result<Prototype, String> {
    let unreadable = || format!("unreadable primitive prototype `{line}`");
    let (head, rest) = line.split_once('(').ok_or_else(unreadable)?;
    let params = rest.strip_suffix(");").ok_or_else(unreadable)?;
    let (result, symbol) = head.rsplit_once(' ').ok_or_else(unreadable)?;
    let name = symbol.strip_prefix("vorpa_").ok_or_else(unreadable)?;
    let mut types = Vec::new();
    if params != "void" {
        for param in params.split(", ") {
            let c_type = param.split(' ').next().ok_or_else(unreadable)?;
            types.push(rust_type(c_type)?);
        }
    }
    Ok(Prototype {
        name: name.to_owned(),
        params: types,
        result: rust_type(result)?,
    })
}

/// Every primitive as `intrinsics::<name>`: the inline fast path where the crate has one (held
/// to the primitive's signature), else the runtime library's function.
fn intrinsics_text(header: &str, fast: &[String]) -> Result<String, String> {
    let begin = header.find(SECTION_BEGIN).ok_or("no primitive section")?;
    let end = header
        .find(SECTION_END)
        .ok_or("no end of the primitive section")?;
    let section = header[begin..end].lines().skip(1);
    let mut externs = String::new();
    let mut items = String::new();
    for line in section.filter(|line| !line.trim().is_empty()) {
        let p = prototype(line)?;
        let params: Vec<String> = p
            .params
            .iter()
            .enumerate()
            .map(|(i, t)| format!("a{i}: {t}"))
            .collect();
        let _ = writeln!(
            externs,
            "        pub fn vorpa_{}({}) -> {};",
            p.name,
            params.join(", "),
            p.result
        );
        if fast.contains(&p.name) {
            let _ = writeln!(
                items,
                "pub use super::fast_paths::{0};\nconst _: unsafe fn({1}) -> {2} = {0};",
                p.name,
                p.params.join(", "),
                p.result
            );
        } else {
            let _ = writeln!(items, "pub use self::library::vorpa_{0} as {0};", p.name);
        }
    }
    Ok(format!(
        "// Written by build.rs from the primitive section of vorpa.h: do not edit.\n\
         /// The runtime library's definitions of the primitives.\n\
         pub mod library {{\n    use super::Obj;\n    extern \"C\" {{\n{externs}    }}\n}}\n{items}"
    ))
}
