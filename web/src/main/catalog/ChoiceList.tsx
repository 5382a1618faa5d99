// A button with the combo-box role and a floating list box, driven by the keyboard or the pointer.
import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { Icon } from "../../shared";
import { placeList, type ListPlacement } from "./choiceListPlacement";

export interface Choice<T extends string> {
  value: T;
  label: string;
  description?: string;
}

export interface ChoiceListProps<T extends string> {
  label: string;
  value: T;
  options: readonly Choice<T>[];
  onChange: (value: T) => void;
  className?: string;
}

export function ChoiceList<T extends string>({ label, value, options, onChange, className }: ChoiceListProps<T>) {
  const id = useId();
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const [placement, setPlacement] = useState<ListPlacement | null>(null);
  const selectedIndex = options.findIndex((option) => option.value === value);
  const selected = selectedIndex >= 0 ? options[selectedIndex] : null;

  const place = useCallback(() => {
    if (!button.current) return;
    setPlacement(placeList(button.current.getBoundingClientRect(), { width: window.innerWidth, height: window.innerHeight }));
  }, []);

  const openList = useCallback(() => {
    setActive(Math.max(0, selectedIndex));
    place();
    setOpen(true);
  }, [place, selectedIndex]);

  const choose = (index: number) => {
    const option = options[index];
    setOpen(false);
    button.current?.focus({ preventScroll: true });
    if (option) onChange(option.value);
  };

  useEffect(() => {
    if (!open) return;
    const outside = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!button.current?.contains(target) && !list.current?.contains(target)) setOpen(false);
    };
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    document.addEventListener("pointerdown", outside, true);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
      document.removeEventListener("pointerdown", outside, true);
    };
  }, [open, place]);

  useLayoutEffect(() => {
    if (open) list.current?.querySelector<HTMLElement>(`[data-index="${active}"]`)?.scrollIntoView({ block: "nearest" });
  }, [open, active]);

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    const last = options.length - 1;
    switch (event.key) {
      case "Escape":
        if (open) {
          event.preventDefault();
          event.stopPropagation();
          setOpen(false);
        }
        return;
      case "Tab":
        setOpen(false);
        return;
      case "ArrowDown":
      case "ArrowUp":
        event.preventDefault();
        if (!open) openList();
        else setActive((index) => Math.min(last, Math.max(0, index + (event.key === "ArrowDown" ? 1 : -1))));
        return;
    }
    if (!open) return;
    if (event.key === "Home" || event.key === "End") {
      event.preventDefault();
      setActive(event.key === "Home" ? 0 : last);
    } else if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      choose(active);
    } else if (event.key.length === 1 && !event.ctrlKey && !event.altKey && !event.metaKey) {
      const letter = event.key.toLowerCase();
      const found = options.findIndex((option) => option.label.toLowerCase().startsWith(letter));
      if (found >= 0) setActive(found);
    }
  };

  const host = (button.current?.closest(".app-shell") as HTMLElement | null) ?? document.body;
  return (
    <div className={className ? `choice-list ${className}` : "choice-list"}>
      <button
        ref={button}
        type="button"
        role="combobox"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? `${id}-list` : undefined}
        aria-activedescendant={open ? `${id}-option-${active}` : undefined}
        className="choice-list-button"
        onClick={() => (open ? setOpen(false) : openList())}
        onKeyDown={onKeyDown}
      >
        <span>{selected ? selected.label : label}</span>
        <Icon name="chevronDown" size={14} />
      </button>
      {open && placement
        ? createPortal(
            <ul
              ref={list}
              id={`${id}-list`}
              role="listbox"
              aria-label={label}
              className={placement.upward ? "choice-list-options choice-list-options--up" : "choice-list-options"}
              style={{
                position: "fixed",
                left: placement.left,
                width: placement.width,
                maxHeight: placement.maxHeight,
                ...(placement.upward ? { bottom: placement.offset } : { top: placement.offset }),
              }}
            >
              {options.map((option, index) => (
                <li
                  key={option.value}
                  id={`${id}-option-${index}`}
                  data-index={index}
                  role="option"
                  aria-selected={option.value === value}
                  className={index === active ? "choice-list-option choice-list-option--active" : "choice-list-option"}
                  onPointerEnter={() => setActive(index)}
                  onClick={() => choose(index)}
                >
                  <span className="choice-list-option-text">
                    <span>{option.label}</span>
                    {option.description ? <small>{option.description}</small> : null}
                  </span>
                  {option.value === value ? <Icon name="check" size={14} /> : null}
                </li>
              ))}
            </ul>,
            host,
          )
        : null}
    </div>
  );
}
