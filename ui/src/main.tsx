// Entry of the interface: mounts the application frame into the root element.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./views/App";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
