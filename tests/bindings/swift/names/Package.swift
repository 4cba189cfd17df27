// swift-tools-version:5.9
// A host of the names program's package. tests/conformance/names/run.py places it beside the
// generated package (../project/gen/swift) and the local distribution (../dist).
import PackageDescription

let package = Package(
    name: "NamesHost",
    platforms: [.macOS(.v12), .iOS(.v15)],
    dependencies: [
        .package(path: "../project/gen/swift"),
        .package(path: "../dist/vorpa-swift"),
    ],
    targets: [
        .executableTarget(
            name: "NamesHost",
            dependencies: [
                .product(name: "Names", package: "swift"),
                .product(name: "VorpaKit", package: "vorpa-swift"),
            ]
        ),
    ]
)
