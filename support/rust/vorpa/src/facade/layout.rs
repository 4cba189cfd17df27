//! Layout fingerprints: which Lean layout a Rust type stands for.

/// A Rust type that stands for a Lean type: `FINGERPRINT` is the digest of that type's layout
/// as vorpa describes it (the same value as in the C back end's type descriptions), so that
/// crates can check that they agree on how the type's values are laid out.
pub trait LeanLayout {
    const FINGERPRINT: &'static str;
}

const fn same_text(a: &str, b: &str) -> bool {
    let (a, b) = (a.as_bytes(), b.as_bytes());
    if a.len() != b.len() {
        return false;
    }
    let mut i = 0;
    while i < a.len() {
        if a[i] != b[i] {
            return false;
        }
        i += 1;
    }
    true
}

/// Compiles only when `T`'s layout fingerprint is `fingerprint`: a crate that provides a Lean
/// type of another layout fails to build (`const _: () = ::vorpa::assert_layout::<T>("...");`).
pub const fn assert_layout<T: LeanLayout>(fingerprint: &str) {
    assert!(
        same_text(T::FINGERPRINT, fingerprint),
        "the Rust type does not have the layout of the Lean type it stands for; regenerate or fix the extern type"
    );
}
