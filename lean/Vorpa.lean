import Vorpa.Registry
import Vorpa.Spec
import Vorpa.Monitor
import Vorpa.Async
import Vorpa.Attr
