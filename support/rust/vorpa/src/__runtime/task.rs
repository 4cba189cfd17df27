//! What the runtime's threads share with threads that generated code starts.

/// The stack size of the runtime's threads, which Lean's `main` gets too: `LEAN_STACK_SIZE_KB`
/// kibibytes rounded down to whole 4 KiB pages plus 128 KiB, or 1 GiB when that is unset, not
/// UTF-8 or comes to 0. Read anew at each call, by the runtime library's own rule.
pub fn thread_stack_size() -> usize {
    const DEFAULT: u64 = 0x4000_0000;
    let Some(setting) = std::env::var_os("LEAN_STACK_SIZE_KB") else {
        return DEFAULT as usize;
    };
    let Some(setting) = setting.to_str() else {
        return DEFAULT as usize;
    };
    let kib = parse_env_integer(setting).max(0) as u64;
    let bytes = kib.wrapping_mul(1024) & !4095;
    (if bytes == 0 { DEFAULT } else { bytes + 0x20000 }) as usize
}

/// Leading white space, an optional sign and decimal digits, saturating at the largest i64;
/// anything after the digits is ignored and no digits give 0.
fn parse_env_integer(text: &str) -> i64 {
    let text = text.trim_start();
    let (negative, digits) = match text.as_bytes().first() {
        Some(b'-') => (true, &text[1..]),
        Some(b'+') => (false, &text[1..]),
        _ => (false, text),
    };
    let mut value: i64 = 0;
    for digit in digits.bytes().take_while(u8::is_ascii_digit) {
        value = value
            .saturating_mul(10)
            .saturating_add(i64::from(digit - b'0'));
    }
    if negative {
        -value
    } else {
        value
    }
}

#[cfg(test)]
mod tests {
    use super::parse_env_integer;

    #[test]
    fn env_integers_read_as_the_runtime_library_reads_them() {
        for (text, value) in [
            ("", 0),
            ("\u{a0}5", 5),
            ("  42kb", 42),
            ("+7", 7),
            ("-3", -3),
            ("x1", 0),
            ("99999999999999999999", i64::MAX),
        ] {
            assert_eq!(parse_env_integer(text), value, "{text:?}");
        }
    }
}
