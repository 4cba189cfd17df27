//! One function per runtime primitive, under the primitive's name: the inline fast path where
//! this crate has one, else the runtime library's function. Written by the build script from the
//! primitive section of `vorpa.h`, which the runtime's primitive table produces.

#![allow(clippy::missing_safety_doc)]

use super::Obj;

include!(concat!(env!("OUT_DIR"), "/intrinsics.rs"));
