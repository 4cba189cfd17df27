// 2^64 - 1 + 1 does not fit a machine word; the sum comes back exact.
import Hello

let sum = try Hello.add(18_446_744_073_709_551_615, 1)
print(sum)  // 18446744073709551616
