import { createContext, useContext } from "react";

// Whether the floating assistant panel is open and widened; owned by the workspace layout.
export interface AssistantPanel {
  isOpen: boolean;
  isExpanded: boolean;
  open(): void;
  close(): void;
  toggle(): void;
  toggleExpand(): void;
}

export const AssistantPanelContext = createContext<AssistantPanel>({
  isOpen: false,
  isExpanded: false,
  open() {},
  close() {},
  toggle() {},
  toggleExpand() {},
});

export const useAssistantPanel = () => useContext(AssistantPanelContext);
