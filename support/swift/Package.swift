// swift-tools-version:5.9
// vorpa-swift: the support package of the Swift bindings that vorpa generates (module VorpaKit).
// It finds the vorpa runtime through pkg-config (vorpa-runtime.pc): no unsafe flags, so that a
// package may depend on it by URL and version as well as by path.
import PackageDescription

let package = Package(
    name: "vorpa-swift",
    platforms: [.macOS(.v12), .iOS(.v15)],
    products: [
        .library(name: "VorpaKit", targets: ["VorpaKit"]),
    ],
    targets: [
        // vorpa.h and the static runtime library.
        .systemLibrary(name: "CVorpa", pkgConfig: "vorpa-runtime"),
        .target(name: "VorpaKit", dependencies: ["CVorpa"]),
        .testTarget(name: "VorpaKitTests", dependencies: ["VorpaKit", "CVorpa"]),
    ]
)
