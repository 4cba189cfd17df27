//! The runtime ABI that this crate was built against.

include!(concat!(env!("OUT_DIR"), "/abi.rs"));

/// Compiles only when `N` is the ABI of the runtime this crate links:
/// `const _: () = rt::assert_abi::<2>();` in generated code.
pub const fn assert_abi<const N: u32>() {
    assert!(
        N == ABI_VERSION,
        "this program was generated for another vorpa runtime ABI; regenerate it with the vorpa of this runtime"
    );
}
