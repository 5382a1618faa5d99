// Exposes the share-code writer to the bench that drives this page.
import { encodeShareCodeText } from "../../../src/main/share/shareCodeFormat";

(window as unknown as { __share: unknown }).__share = { encodeShareCodeText };
