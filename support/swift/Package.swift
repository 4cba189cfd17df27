// swift-tools-version:5.9
// vorpa-swift: the support package of the Swift bindings that vorpa generates (module VorpaKit).
// It lives in a vorpa distribution beside the runtime it links, `../runtime`.
import PackageDescription

/// The directory of this manifest.
let packageDirectory: String = {
    let manifest = #filePath
    guard let slash = manifest.lastIndex(of: "/") else { return "." }
    return String(manifest[..<slash])
}()

/// The runtime library of the distribution, linked by every program that uses VorpaKit.
let runtimeLibraries = packageDirectory + "/../runtime/lib"

let package = Package(
    name: "vorpa-swift",
    platforms: [.macOS(.v12), .iOS(.v15)],
    products: [
        .library(name: "VorpaKit", targets: ["VorpaKit"]),
    ],
    targets: [
        // vorpa.h of the distribution's runtime, and the runtime library itself.
        .target(
            name: "CVorpa",
            linkerSettings: [
                .linkedLibrary("vorpa_runtime"),
                .unsafeFlags([
                    "-L" + runtimeLibraries,
                    "-Xlinker", "-rpath", "-Xlinker", runtimeLibraries,
                ]),
            ]
        ),
        .target(name: "VorpaKit", dependencies: ["CVorpa"]),
        .testTarget(name: "VorpaKitTests", dependencies: ["VorpaKit"]),
    ]
)
